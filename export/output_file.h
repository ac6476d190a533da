// Where the image goes. A regular file named by the user (or the one its links lead to, where the
// kernel follows them, or a new name in an existing folder) is replaced whole: the image goes into
// a new file in the same folder, unnamed until it is complete and flushed to disk, then renamed
// over the name, which so holds either what it held before or the whole image, whatever ends the
// program. Standard output, and anything else named (a pipe, a terminal, a device, a descriptor as
// /dev/stdout names it), take the bytes as they come.
#pragma once

#include <cstddef>
#include <string>

struct OutputFile {
    int fd = -1;
    bool ownsFd = false;
    std::string name;       // for messages: the path as given, quoted, or "standard output"
    int folder = -1;        // the folder of the name to replace, opened once; -1 for a stream
    std::string target;     // the name to replace in it, links followed
    int linkFolder = -1;    // where the links lead to nothing yet: the folder of the path's last
    std::string linkName;   // name and that name, for the kernel to make the file they lead to
    int made = -1;          // the file the kernel made there, until the rename replaces it
    bool unnamed = false;   // the new file has no name yet
    std::string temporary;  // the new file's name in folder until it is renamed over the target

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes, and removes the new file, and any made at a link's end, if not committed
};

enum class OutputOpened { Ok, Terminal, Failed };

// Opens "-" (standard output) or a path for writing, refusing a terminal; on failure says why, in
// the system's words, in error.
OutputOpened OpenOutput(const std::string& path, OutputFile& out, std::string& error);

// Writes all of data, waiting where the output is a non-blocking pipe that is full; on failure
// gives errno.
int WriteOutput(int fd, const unsigned char* data, std::size_t size);

// Everything written: flushes the new file to disk, gives it the target's name and flushes the
// folder. Once the new file has the name the export has succeeded; before, on failure, the target
// is as it was and error says why.
bool CommitOutput(OutputFile& out, std::string& error);
