// The new file that replaces a target in its folder. It has no name while it is written (an
// O_TMPFILE file), so that whatever ends the program, a signal, a crash or the OOM killer, leaves
// nothing behind; once complete it is linked in under a hidden name and at once renamed over the
// target. Where the folder's file system keeps no unnamed files, a hidden named file stands in,
// removed on every signal that would end the program (all but SIGKILL, which cannot be caught).
#pragma once

#include <sys/stat.h>

#include <string>

#include "output_file.h"

// Makes the new file in out.folder, with the mode a new file gets under the umask; where it
// replaces a file, with that file's mode, and its owner and group where this process may set them.
bool CreateReplacement(OutputFile& out, const struct stat* replaced, std::string& error);

// Gives the complete new file a hidden name beside the target, where it has none yet, and renames
// it over the target (where the target is a link's end that does not exist yet, once the kernel
// has made it). On failure the target is as it was and the new file has no name.
bool PlaceReplacement(OutputFile& out, std::string& error);

// Removes the new file's name, if it has one, and stops watching the signals for it; and the file
// made at a link's end, if one was.
void RemoveReplacement(OutputFile& out);
