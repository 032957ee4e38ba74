// A wave-input backend that only has names, for the dialogs that list the
// recording devices, and answers format queries as it is told: nothing can
// be opened.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/wave_input.h"

namespace vortelle::testing {

class NamedWaveDevice final : public platform::WaveDevice {
public:
    // defaultDevice: the index the default input stands for, or none.
    // accepts: the answer to a format query (none: every format is refused).
    explicit NamedWaveDevice(std::vector<std::string> names, std::optional<unsigned> defaultDevice = std::nullopt,
                             std::function<bool(const platform::PcmWaveFormat&)> accepts = {})
        : names_(std::move(names)), default_(defaultDevice), accepts_(std::move(accepts)) {}
    std::vector<std::string> DeviceNames() override { return pending ? std::vector<std::string>{} : names_; }
    std::optional<unsigned> DefaultDevice() override { return pending ? std::nullopt : default_; }
    bool ListPending() override { return pending; }
    bool Accepts(unsigned, const platform::PcmWaveFormat& format) override { return accepts_ && accepts_(format); }
    bool Open(unsigned, const platform::PcmWaveFormat&) override { return false; }
    void Start(std::uint32_t) override {}
    void Reset() override {}
    void Close() override {}
    bool Fill(std::span<std::uint8_t>, std::uint32_t) override { return false; }

    // The names are still being found (a sound server that has not answered).
    bool pending = false;

private:
    std::vector<std::string> names_;
    std::optional<unsigned> default_;
    std::function<bool(const platform::PcmWaveFormat&)> accepts_;
};

}  // namespace vortelle::testing
