// SPDX-License-Identifier: MIT
// colour.cpp - pictures turned into sRGB through lcms2.
#include "convert/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// lcms2's last complaint, for the message that refuses the picture.
thread_local char g_lcms_error[160];

// lcms2 calls this as its log error handler. It keeps the last message, cut to fit the buffer, so
// that a refused picture's COLOUR_PROFILE message can name it. The buffer is thread_local, so each
// thread keeps its own message.
void keep_lcms_error(cmsContext, cmsUInt32Number, const char* text) {
    std::snprintf(g_lcms_error, sizeof g_lcms_error, "%s", text);
}

// This deleter lets Profile close an lcms2 profile handle when it goes out of scope; unique_ptr
// does not call it on a null handle.
struct CloseProfile {
    void operator()(void* p) const noexcept { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

// sRGB's white point and primaries, as x and y.
constexpr double SRGB_WHITE[2] = {0.3127, 0.3290};
constexpr double SRGB_RED[2] = {0.64, 0.33}, SRGB_GREEN[2] = {0.30, 0.60}, SRGB_BLUE[2] = {0.15, 0.06};

// Both x and y must lie within 0.01; for example, a white of (0.313, 0.329) against sRGB's
// (0.3127, 0.3290) passes.
bool near(const double a[2], const double b[2]) {
    return std::fabs(a[0] - b[0]) <= 0.01 && std::fabs(a[1] - b[1]) <= 0.01;
}

// Whether gAMA and cHRM say sRGB: a gamma within 5% of 1/2.2 (libpng's
// threshold of a significant gamma) or none, and sRGB's chromaticities
// (within 0.01) or none.
bool srgb_already(const ColourTags& tags) {
    // A gamma of 0 means there is no gAMA. Example: 0.45455 * 2.2 = 1.00001 passes, but 1/1.8
    // gives 0.5556 * 2.2 = 1.222, which fails.
    const bool gamma_ok = tags.gamma == 0 || std::fabs(tags.gamma * 2.2 - 1) <= 0.05;
    const bool chromaticities_ok = !tags.has_chromaticities ||
                                   (near(tags.white, SRGB_WHITE) && near(tags.red, SRGB_RED) &&
                                    near(tags.green, SRGB_GREEN) && near(tags.blue, SRGB_BLUE));
    return gamma_ok && chromaticities_ok;
}

// The profile gAMA and cHRM describe: their white point and primaries (or
// sRGB's), and a curve of the gamma (or sRGB's own).
Profile profile_of_tags(const ColourTags& tags) {
    const bool chrm = tags.has_chromaticities;
    const cmsCIExyY white = {chrm ? tags.white[0] : SRGB_WHITE[0], chrm ? tags.white[1] : SRGB_WHITE[1], 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {chrm ? tags.red[0] : SRGB_RED[0], chrm ? tags.red[1] : SRGB_RED[1], 1.0},
        {chrm ? tags.green[0] : SRGB_GREEN[0], chrm ? tags.green[1] : SRGB_GREEN[1], 1.0},
        {chrm ? tags.blue[0] : SRGB_BLUE[0], chrm ? tags.blue[1] : SRGB_BLUE[1], 1.0}};
    // These are the parameters of lcms2's type 4 parametric curve, sRGB's piecewise transfer:
    // exponent 2.4, scale 1/1.055, offset 0.055/1.055, linear slope 1/12.92 and breakpoint
    // 0.04045.
    const double srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // gAMA holds the encoding gamma, so the decoding curve uses its reciprocal: an encoding gamma
    // of 0.4545 gives an exponent of 2.2.
    cmsToneCurve* curve =
        tags.gamma != 0 ? cmsBuildGamma(nullptr, 1 / tags.gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
    if (curve == nullptr) {
        return nullptr;
    }
    // The one curve serves all three channels.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

// memcpy reads the 16-bit sample whatever the pointer's alignment, in the byte order the row
// already holds.
std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Rows through an lcms2 transform to sRGB, 16 bits a sample, alpha kept.
class SrgbSink : public RowSink {
public:
    SrgbSink(cmsHTRANSFORM transform, Samples samples, RowSink& next)
        : transform_(transform), samples_(samples), next_(next) {}
    ~SrgbSink() override { cmsDeleteTransform(transform_); }
    SrgbSink(const SrgbSink&) = delete;
    SrgbSink& operator=(const SrgbSink&) = delete;

    // The output row takes 8 bytes a pixel, four 16-bit samples. The next sink is always told
    // rgba16 and never coarse, and an allocation failure is reported before the next sink starts.
    std::string start(const Frame& frame) override {
        width_ = frame.width;
        try {
            out_.resize(8 * std::size_t{frame.width});
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
        return next_.start({frame.width, frame.height, Samples::rgba16, false});
    }

    // The transform writes RGB, then the loop writes alpha into bytes 6 and 7 of each pixel. 8-bit
    // alpha is scaled by 257, so 255 becomes 65535; 16-bit alpha is copied as it is; samples
    // without alpha, such as cmyk8, become opaque at 65535.
    std::string row(const std::uint8_t* samples) override {
        cmsDoTransform(transform_, samples, out_.data(), width_);
        for (std::size_t x = 0; x < width_; ++x) {
            const std::uint16_t alpha = samples_ == Samples::rgba8    ? samples[4 * x + 3] * 257
                                        : samples_ == Samples::rgba16 ? load16(samples + 8 * x + 6)
                                                                      : 65535;
            std::memcpy(&out_[8 * x + 6], &alpha, 2);
        }
        return next_.row(out_.data());
    }

private:
    // The sink owns this transform and deletes it in its destructor; copying is deleted so that
    // this happens only once.
    cmsHTRANSFORM transform_;
    Samples samples_;
    RowSink& next_;
    std::uint32_t width_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace

// No ICC profile and either an sRGB tag or matching gAMA and cHRM means no conversion: "" with
// `made` empty, so the caller feeds `next` directly. Any ICC profile goes through lcms2.
std::string srgb_sink(const ColourTags& tags, Samples samples, RowSink& next, std::unique_ptr<RowSink>& made) {
    // `made` is emptied first so that it is empty on every early return.
    made.reset();
    if (tags.icc.empty() && (tags.srgb || srgb_already(tags))) {
        return {};
    }
    cmsSetLogErrorHandler(keep_lcms_error);
    // The text is preset so that a failure lcms2 does not log still has a reason.
    std::snprintf(g_lcms_error, sizeof g_lcms_error, "%s", "not a profile lcms2 can use");
    const Profile from(tags.icc.empty()
                           ? profile_of_tags(tags).release()
                           : cmsOpenProfileFromMem(tags.icc.data(), static_cast<cmsUInt32Number>(tags.icc.size())));
    const Profile to(cmsCreate_sRGBProfile());
    if (!from || !to) {
        return formatted(msg::COLOUR_PROFILE, g_lcms_error);
    }
    // The pixels as lcms2 reads them: grey profiles read the first of the
    // channels a grey picture was widened to.
    const cmsColorSpaceSignature space = cmsGetColorSpace(from.get());
    const cmsUInt32Number bytes = samples == Samples::rgba16 ? 2 : 1;
    cmsUInt32Number format = 0;
    // CMYK samples only match a CMYK profile, and the _REV type reads them as inverted ink values.
    if (samples == Samples::cmyk8 && space == cmsSigCmykData) {
        format = TYPE_CMYK_8_REV;
    } else if (samples != Samples::cmyk8 && space == cmsSigRgbData) {
        // RGB uses three colour channels plus one extra (alpha), which lcms2 steps over.
        format = COLORSPACE_SH(PT_RGB) | EXTRA_SH(1) | CHANNELS_SH(3) | BYTES_SH(bytes);
    } else if (samples != Samples::cmyk8 && space == cmsSigGrayData) {
        // Grey reads one channel and skips the three that widening added.
        format = COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(bytes);
    } else {
        return msg::PROFILE_MISMATCH;
    }
    cmsHTRANSFORM transform = cmsCreateTransform(from.get(), format, to.get(), TYPE_RGBA_16, INTENT_PERCEPTUAL, 0);
    if (transform == nullptr) {
        return formatted(msg::COLOUR_PROFILE, g_lcms_error);
    }
    // If allocation throws, nothing owns the transform yet, so it is deleted here.
    try {
        made = std::make_unique<SrgbSink>(transform, samples, next);
    } catch (const std::bad_alloc&) {
        cmsDeleteTransform(transform);
        return msg::OUT_OF_MEMORY;
    }
    return {};
}

}  // namespace img2rle16
