// The panorama (a distant view behind the map) and the fog (an image over
// the map and the characters): one image each that repeats in both
// directions, scrolls at its own speed in eighth pixels, follows the map
// view at a fraction of its movement (the divisor) and moves with the
// screen shake. What they show comes from the system state's settings; a
// layer follows a changed number or file text at its next draw.
// Called by the scene: Update once per frame after the map and player
// updates, Draw before the tile layers (panorama) and after them (fog);
// the system-variable writer calls ChangeImage when it sets a number.
// Bad input: a missing image or an empty name leaves the layer empty; an
// image smaller than the screen is reported and shown as it is; the
// divisor of a file text is limited to -999 .. 999.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

// The members both layers share; `fog` selects the fog's settings, its
// messages and its blending.
class ScrollingImageLayer {
public:
    int32_t shownNumber = -1;
    int32_t imageId = -1;
    int32_t imageWidth = 2, imageHeight = 2;
    int32_t offsetX = 0, offsetY = 0;
    int32_t scrollX = 0, scrollY = 0;

    explicit ScrollingImageLayer(bool fog) : fog_(fog) {}
    void ChangeImage();
    void ApplyFileSetting();
    void Update();
    // `hidden`: what the layer would draw is all covered before anything
    // reads it; the layer follows its settings and sets its blending, and
    // draws nothing.
    void Draw(bool hidden = false);

private:
    bool fog_;
    bool LoadImage(const std::string& name);
    int Graph() const;
};

class PanoramaLayer : public ScrollingImageLayer {
public:
    PanoramaLayer() : ScrollingImageLayer(false) {}
};

class FogLayer : public ScrollingImageLayer {
public:
    FogLayer() : ScrollingImageLayer(true) {}
};
