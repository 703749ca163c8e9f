#pragma once
// The composite (merged) picture of a Photoshop document stores its colours blended
// over white where its alpha is partly transparent: c' = c * a + (1 - a) * 255, a
// the alpha as a fraction. These two functions turn one into the other for one
// sample at a time; the load unblends, the save blends, so other readers show our
// documents as they show the format's own and a round trip gives the picture back
// within the rounding of the stored value (half a level times 255 / alpha).

#include <cstddef>
#include <cstdint>

namespace QOR {

// The colour stored for a sample of value colour under alpha (0 to 255).
inline uint8_t BlendOverWhite(uint8_t colour, uint8_t alpha) {
    return static_cast<uint8_t>(255 - alpha + (colour * alpha + 127) / 255);
}

// The colour a stored (blended) sample stands for, rounded and clamped to 0..255.
// A fully transparent or fully opaque sample keeps its stored value.
inline uint8_t UnblendFromWhite(uint8_t stored, uint8_t alpha) {
    if (alpha == 0 || alpha == 255) return stored;
    const int numerator = (stored - 255 + alpha) * 255;
    if (numerator <= 0) return 0;
    const int colour = (numerator + alpha / 2) / alpha;
    return static_cast<uint8_t>(colour > 255 ? 255 : colour);
}

// Whether colours stored beside alpha can be blended over white: a blended sample
// is never darker than the white the transparency lets through, (1 - a) * 255,
// within a level of rounding. Files written with straight colours (other writers'
// layerless documents, ImageMagick's) break that at many partly transparent
// pixels; unblending them would darken them further. samples: pixels of
// components bytes each; alpha: one byte per pixel.
inline bool KeepsWhiteMatte(const uint8_t* samples, int components, const uint8_t* alpha, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, samples += components) {
        const int a = alpha[i];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < components; ++c)
            if (samples[c] + 1 < 255 - a) return false;
    }
    return true;
}

}  // namespace QOR
