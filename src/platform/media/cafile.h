#pragma once

#include <QString>

namespace media {
// The system's bundle of trusted CA certificates, for the libraries that verify TLS on their own
// (libavformat, mpv); empty when none of the usual places has one. Looked up once per process.
QString systemCaFile();
} // namespace media
