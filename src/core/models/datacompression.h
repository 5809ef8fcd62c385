#pragma once

#include "platform/error.h"

#include <QByteArray>

// Whole-buffer compression through a streaming codec. Only zlib (raw DEFLATE, no header or
// checksum) has callers; the other algorithms fail with "Stream init failed".
// Errors: domain "CompressionError", code -1, "Stream init failed" or "Compression process failed".
namespace datacompression {
enum class Algorithm { zlib = 0x205, lz4 = 0x100, lzma = 0x306, lzfse = 0x801 };
Result<QByteArray> compressed(const QByteArray &data, Algorithm algorithm = Algorithm::zlib);
Result<QByteArray> decompressed(const QByteArray &data, Algorithm algorithm = Algorithm::zlib);
} // namespace datacompression
