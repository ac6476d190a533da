// The export: the output opened first (its failures are the likeliest and cheapest to find), the
// font, then the picture's rows through the encoder into the output, committed once complete.
#include "png_export.h"

#include <csignal>

#include "font.h"
#include "output_file.h"
#include "picture.h"
#include "png_writer.h"

namespace {

std::string SizeText(const PngExport& request) {
    return std::to_string(request.width) + "x" + std::to_string(request.height);
}

}  // namespace

ExportResult ExportPng(const PngExport& request, std::string& error) {
    // A limit on the file's size (ulimit -f) then fails a write with EFBIG, as a full disk fails
    // it, instead of ending the program with the new file half written.
    signal(SIGXFSZ, SIG_IGN);
    OutputFile out;
    std::string reason;
    switch (OpenOutput(request.path, out, reason)) {
    case OutputOpened::Ok:
        break;
    case OutputOpened::Terminal:
        return ExportResult::Terminal;
    case OutputOpened::Failed:
        error = "cannot write " + out.name + ": " + reason;
        return ExportResult::Failed;
    }

    PatternFace face;
    if (!OpenPatternFace(face, error)) return ExportResult::Failed;
    const auto picture = PreparePicture(request.width, request.height, kPngPixelFormat, face);
    const PngHeader header = {request.width,
                              request.height,
                              {{"Title", "Tavrel Pattern " + SizeText(request)}, {"Software", request.software}}};
    if (!WritePng(out.fd, header, PatternRows(*picture), reason) || !CommitOutput(out, reason)) {
        error = "cannot write " + out.name + ": " + reason;
        return ExportResult::Failed;
    }
    return ExportResult::Written;
}
