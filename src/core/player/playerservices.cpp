/*
 * Provides the do-nothing defaults behind the two none() functions. Both are stateless
 * function-local statics, built on first use and shared by their callers, who must not delete
 * them.
 */
#include "playerservices.h"

namespace {

class NoLocalTracks final : public LocalTrackLookup {
public:
    std::optional<LocalAudio> localAudio(const QString &) const override { return std::nullopt; }
};

class NoHistory final : public PlayHistoryRecorder {
public:
    void recordTrackStart(const Song &) override {}
    void recordPlayback(double, const std::optional<Song> &) override {}
};

} // namespace

LocalTrackLookup *LocalTrackLookup::none()
{
    static NoLocalTracks instance;
    return &instance;
}

PlayHistoryRecorder *PlayHistoryRecorder::none()
{
    static NoHistory instance;
    return &instance;
}
