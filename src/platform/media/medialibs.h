#pragma once

// libmpv and libavformat are loaded at their first use, not linked (see lazylibrary): they pull
// in most of the shared libraries a start would otherwise load before main(). Each table is
// resolved once (thread-safe). The headers give the types only.

#include <mpv/client.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <QString>


namespace medialibs {

struct Mpv {
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_request_log_messages) request_log_messages;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_set_property_async) set_property_async;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_command_node_async) command_node_async;
    decltype(&::mpv_wait_event) wait_event;
};

struct AvFormat {
    decltype(&::avformat_alloc_context) alloc_context;
    decltype(&::avformat_open_input) open_input;
    decltype(&::avformat_find_stream_info) find_stream_info;
    decltype(&::avformat_close_input) close_input;
    decltype(&::av_find_best_stream) find_best_stream;
    decltype(&::avcodec_get_name) codec_name;
    decltype(&::av_get_exact_bits_per_sample) exact_bits_per_sample;
    decltype(&::av_dict_set) dict_set;
    decltype(&::av_dict_free) dict_free;
    decltype(&::av_strerror) strerror;
};

// The loaded table, or null with *error saying which library or function is missing.
const Mpv *mpv(QString *error = nullptr);
const AvFormat *avformat(QString *error = nullptr);

} // namespace medialibs
