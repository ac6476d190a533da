// Where an output path leads, as the kernel resolves it, with its protections (fs.protected_symlinks
// refuses another user's link in a world-writable sticky folder such as /tmp): the folder that
// holds the name at the end of its links, opened once, and what that name holds. The end found
// link by link must hold the very file the kernel opens at the path, so that no link changed
// meanwhile leads the export elsewhere.
#pragma once

#include <sys/stat.h>

#include <string>

#include "output_file.h"

enum class OutputPath { NewFile, File, Stream, Failed };

// For a file, new or replaced, sets out.folder and out.target (and out.linkFolder and out.linkName
// where the links lead to nothing yet), and for a file replaced, replaced to what it is; for a
// stream, opens out.fd for writing. On failure says why in error.
OutputPath FindOutputPath(const std::string& path, OutputFile& out, struct stat& replaced, std::string& error);

// Where out's links lead to nothing yet, has the kernel make the file they lead to, as it makes it
// for any program; it must be out's target. Where it is not, removes it, and says so in error.
bool MakeLinkedTarget(OutputFile& out, std::string& error);

// Removes the file MakeLinkedTarget made, if it made one, from wherever it lies now.
void RemoveLinkedTarget(OutputFile& out);
