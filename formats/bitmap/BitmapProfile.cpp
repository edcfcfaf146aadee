// Bitmaps: the ICC profile a V5 header may embed, converting the picture's
// colours to sRGB through lcms2. A profile lcms2 cannot read, or cannot
// convert from (not RGB, a device link), is no profile: the picture is drawn
// as its numbers say.
#include <lcms2.h>

#include "formats/bitmap/BitmapDecode.h"

namespace formats::bitmap {
namespace {

cmsUInt32Number intentOf(uint32_t lcsIntent)
{
    switch (lcsIntent) {
    case 1: return INTENT_SATURATION;             // LCS_GM_BUSINESS
    case 2: return INTENT_RELATIVE_COLORIMETRIC;  // LCS_GM_GRAPHICS
    case 8: return INTENT_ABSOLUTE_COLORIMETRIC;  // LCS_GM_ABS_COLORIMETRIC
    default: return INTENT_PERCEPTUAL;            // LCS_GM_IMAGES, and anything else
    }
}

}  // namespace

std::unique_ptr<ColourProfile> ColourProfile::make(std::span<const uint8_t> icc, uint32_t intent)
{
    if (icc.size() < 132) return nullptr;  // the 128-byte header and a tag count
    std::unique_ptr<ColourProfile> out(new ColourProfile);
    // A context of its own: no messages, and nothing shared between threads.
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context) return nullptr;
    out->context_ = context;
    cmsSetLogErrorHandlerTHR(context, nullptr);
    cmsHPROFILE source = cmsOpenProfileFromMemTHR(context, icc.data(), cmsUInt32Number(icc.size()));
    if (!source) return nullptr;
    const cmsProfileClassSignature kind = cmsGetDeviceClass(source);
    if (cmsGetColorSpace(source) != cmsSigRgbData || kind == cmsSigLinkClass || kind == cmsSigAbstractClass ||
        kind == cmsSigNamedColorClass) {
        cmsCloseProfile(source);
        return nullptr;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    if (srgb)
        out->transform_ = cmsCreateTransformTHR(context, source, TYPE_BGRA_8, srgb, TYPE_BGRA_8, intentOf(intent),
                                                cmsFLAGS_COPY_ALPHA);
    cmsCloseProfile(source);
    if (srgb) cmsCloseProfile(srgb);
    if (!out->transform_) return nullptr;
    return out;
}

ColourProfile::~ColourProfile()
{
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    if (context_) cmsDeleteContext(static_cast<cmsContext>(context_));
}

void ColourProfile::apply(uint32_t* pixels, size_t count) const
{
    // 0xAARRGGBB in memory is blue, green, red, alpha.
    constexpr size_t kChunk = size_t(1) << 20;
    for (size_t done = 0; done < count; done += kChunk) {
        const size_t n = std::min(kChunk, count - done);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), pixels + done, pixels + done, cmsUInt32Number(n));
    }
}

}  // namespace formats::bitmap
