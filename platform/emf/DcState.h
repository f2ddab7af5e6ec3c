#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/emf/Header.h"
#include "platform/emf/LogFont.h"
#include "platform/emf/RecordWalker.h"
#include "platform/emf/Transform.h"

namespace emf {

// Receives one line for each record that was read but refused (a singular transform,
// an unknown object handle); the page goes on. May be empty.
using Diagnostics = std::function<void(const std::string&)>;

// The device-context state that decides where text lands: map mode, window and
// viewport, world transform, text alignment, current position, selected font and text
// colour, with SAVEDC/RESTOREDC. Coordinates go logical -> (world) -> page space ->
// (window/viewport) -> device pixels of the header's reference device.
class DcState {
public:
    // The save stack stops growing here: each level holds a copy of the state, and a
    // page of repeated SAVEDC records must not turn a few bytes into gigabytes.
    static constexpr size_t MAX_SAVE_DEPTH = 65536;

    DcState(const Header& header, Diagnostics diagnostics = {});

    // Applies a state record; returns false for records that do not change this state.
    // Throws EmfError when a state record is too short for its fields.
    bool apply(const Record& record);

    // Makes `font` the selected font, as EMR_SELECTOBJECT of a new font would.
    void selectFont(const LogFont& font);
    // Stores a created font under its handle (EMR_EXTCREATEFONTINDIRECTW).
    void defineFont(uint32_t handle, const LogFont& font);

    PointD toDevice(PointD logical) const;
    // The logical-to-device transform as one affine map.
    XForm logicalToDevice() const;

    uint32_t textAlign() const { return state_.textAlign; }
    uint32_t textColor() const { return state_.textColor; }
    uint32_t mapMode() const { return state_.mapMode; }
    const LogFont& font() const { return *state_.font; }
    PointD currentPosition() const { return state_.currentPosition; }
    void setCurrentPosition(PointD p) { state_.currentPosition = p; }
    const XForm& world() const { return state_.world; }

private:
    struct State {
        uint32_t mapMode = 1;
        PointD windowOrg, viewportOrg;
        PointD windowExt{1, 1}, viewportExt{1, 1};
        XForm world;
        uint32_t textAlign = 0;
        uint32_t textColor = 0;
        PointD currentPosition;
        std::shared_ptr<const LogFont> font;
    };

    void setMapMode(uint32_t mode);
    void fixIsotropic();
    void setWorld(const XForm& x, const char* what);
    void note(const std::string& line) const;

    Header header_;
    Diagnostics diagnostics_;
    State state_;
    std::vector<State> saved_;
    std::unordered_map<uint32_t, std::shared_ptr<const LogFont>> fonts_;
    std::shared_ptr<const LogFont> stockFont_;
};

} // namespace emf
