// Where the image goes. A file named by the user is written as a new file in the same folder,
// flushed to disk and renamed over the name only once complete, so that the name always holds
// either what it held before or the whole image, and a failure or a signal leaves nothing behind.
// Standard output, and a name that is no regular file (a pipe, /dev/null), take the bytes as
// they come.
#pragma once

#include <string>

struct OutputFile {
    int fd = -1;
    bool ownsFd = false;
    std::string name;       // for messages: the path as given, quoted, or "standard output"
    std::string target;     // the name to replace; empty for a stream
    std::string temporary;  // the new file while it is written; empty once renamed
    std::string folder;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes, and removes the temporary file if it is still there
};

enum class OutputOpened { Ok, Terminal, Failed };

// Opens "-" (standard output) or a path for writing, refusing a terminal; on failure says why, in
// the system's words, in error.
OutputOpened OpenOutput(const std::string& path, OutputFile& out, std::string& error);

// Everything written: flushes the new file to disk, renames it over the target and flushes the
// folder. On failure the target is as it was (unless only the folder's flush failed) and error
// says why.
bool CommitOutput(OutputFile& out, std::string& error);
