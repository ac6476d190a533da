// Resource numbers. Each is given once, by hand; the resource script and the code share them.
#pragma once

#define IDD_PATTERN 102
#define IDI_APP 103
#define IDB_TILE 104
