// The container begun, the rows' stream handed to it chunk by chunk, the container ended.
#include "png_writer.h"

#include "deflate_stream.h"

bool WritePng(int fd, const PngHeader& header, const PictureRows& rows, std::string& error) {
    PieceCompressor compressor;
    if (!OpenPieceCompressor(compressor)) {
        error = "zlib cannot start";
        return false;
    }
    PngFile file;
    DeflateStream stream;
    const ByteSink toFile = [&file](const std::uint8_t* bytes, std::size_t size) {
        return WriteImageData(file, bytes, size);
    };
    if (BeginPng(file, fd, header) && StartStream(stream, toFile) && EncodeRows(rows, stream, compressor) &&
        FinishStream(stream, compressor) && EndPng(file))
        return true;
    error = PngFailure(file);
    return false;
}
