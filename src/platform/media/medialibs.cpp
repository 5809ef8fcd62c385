/*
 * Fills the tables of mpv and libavformat functions that callers use through pointers. The first
 * call to mpv() or avformat() loads the libraries into a function-local static; later calls return
 * the same result, a failure included, so nothing is retried. The two tables load independently of
 * each other.
 */
#include "medialibs.h"

#include "platform/libs/lazylibrary.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

namespace medialibs {

namespace {

using lazylibrary::load;
using lazylibrary::symbol;

// The table may be partly filled when error is set, so the accessors hand it out only while error
// is empty.
template <typename Table>
struct Loaded {
    Table table{};
    QString error;
};

const Loaded<Mpv> &mpvState()
{
    // The initialiser of a local static runs once even when several threads arrive together; the
    // others wait for it.
    static const Loaded<Mpv> state = [] {
        Loaded<Mpv> s;
        // The upper 16 bits of the API version hold the major number: 0x20001 shifts to 2, which
        // makes load() open libmpv.so.2.
        Mpv &t = s.table;
        // The client API keeps its major version in the library's file name.
        s.error = load("mpv", int(MPV_CLIENT_API_VERSION >> 16), {
            symbol(t.create, "mpv_create"),
            symbol(t.initialize, "mpv_initialize"),
            symbol(t.terminate_destroy, "mpv_terminate_destroy"),
            symbol(t.set_option_string, "mpv_set_option_string"),
            symbol(t.error_string, "mpv_error_string"),
            symbol(t.request_log_messages, "mpv_request_log_messages"),
            symbol(t.observe_property, "mpv_observe_property"),
            symbol(t.set_wakeup_callback, "mpv_set_wakeup_callback"),
            symbol(t.set_property_async, "mpv_set_property_async"),
            symbol(t.command_async, "mpv_command_async"),
            symbol(t.command_node_async, "mpv_command_node_async"),
            symbol(t.wait_event, "mpv_wait_event"),
        });
        return s;
    }();
    return state;
}

const Loaded<AvFormat> &avState()
{
    static const Loaded<AvFormat> state = [] {
        Loaded<AvFormat> s;
        AvFormat &t = s.table;
        // The same major versions as the headers: the structures read here must match.
        s.error = load("avutil", LIBAVUTIL_VERSION_MAJOR, {
            symbol(t.dict_set, "av_dict_set"),
            symbol(t.dict_free, "av_dict_free"),
            symbol(t.strerror, "av_strerror"),
        });
        // Each further library is loaded only if the one before succeeded, so error keeps the
        // first failure instead of being overwritten by a later success.
        if (s.error.isEmpty()) {
            s.error = load("avcodec", LIBAVCODEC_VERSION_MAJOR, {
                symbol(t.codec_name, "avcodec_get_name"),
                symbol(t.exact_bits_per_sample, "av_get_exact_bits_per_sample"),
            });
        }
        if (s.error.isEmpty()) {
            s.error = load("avformat", LIBAVFORMAT_VERSION_MAJOR, {
                symbol(t.alloc_context, "avformat_alloc_context"),
                symbol(t.open_input, "avformat_open_input"),
                symbol(t.find_stream_info, "avformat_find_stream_info"),
                symbol(t.close_input, "avformat_close_input"),
                symbol(t.find_best_stream, "av_find_best_stream"),
            });
        }
        return s;
    }();
    return state;
}

} // namespace

const Mpv *mpv(QString *error)
{
    const auto &s = mpvState();
    // Written on success too, and then empty, so a caller's old text does not linger.
    if (error)
        *error = s.error;
    return s.error.isEmpty() ? &s.table : nullptr;
}

const AvFormat *avformat(QString *error)
{
    const auto &s = avState();
    if (error)
        *error = s.error;
    return s.error.isEmpty() ? &s.table : nullptr;
}

} // namespace medialibs
