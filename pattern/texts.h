// The fixed texts of the pattern; the resolution text is built in resolution.h.
#pragma once

constexpr char kTitleText[] = "Tavrel Pattern Version 2.00";
constexpr char kLabelText[] = "ORQ";
constexpr char kCaptionText[] = "Current Resolution is";
