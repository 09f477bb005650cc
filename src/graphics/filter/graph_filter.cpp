// The filter front end: entry points, the core's checks, clipping, argument
// decoding and pass loop, and the software path's image preparation.
#include "graphics/filter/graph_filter.h"
#include "core/window_neighbours.h"
#include "graphics/base_image_ops.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/filter_impl.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "sound_movie/movie_handle.h"
#include <cstdint>
#include <cstring>

namespace DuZiz {

int FilterShaderHandleTable[kFilterShaderSlots];

namespace {

// A source or destination handle: a graph (after its pending load), else a
// shadow map. Fills the size and the graph record (null for a shadow map).
bool ResolveFilterHandle(int handle, int* width, int* height, GraphRecord** record) {
    GraphRecord* r = GetGraphRecord(handle, 0);
    if (r != nullptr) {
        *width = r->width;
        *height = r->height;
        *record = r;
        return true;
    }
    *record = nullptr;
    return QueryShadowMapSize(handle, width, height) == 0;
}

bool IsGraphOrShadowMap(int handle) {
    int w, h;
    GraphRecord* r;
    return ResolveFilterHandle(handle, &w, &h, &r);
}

// One axis of the core's clipping: returns false when nothing is left.
// Worked out in 64 bits, so that a side or a position near the end of the
// int range moves the other by its full amount instead of wrapping.
bool ClipAxis(int* low, int* high, int* position, int sourceSize, int destinationSize) {
    int64_t from = *low, to = *high, at = *position;
    if (from < 0) {
        at -= from;
        from = 0;
    }
    if (at < 0) {
        from -= at;
        at = 0;
    }
    if (to > sourceSize) to = sourceSize;
    if (to <= from || from >= sourceSize || to <= 0 || at >= destinationSize) return false;
    *low = int(from);
    *high = int(to);
    *position = int(at);
    return true;
}

int RoundDivisor(int divisor) {
    if (divisor <= 1) return 1;
    if (divisor == 2) return 2;
    if (divisor <= 4) return 4;
    return 8;
}

float Scaled100Of255(int value) { return float(value) * 100.0f / 255.0f; }

FloatColor ColorArgument(va_list* args) {
    uint32_t color = va_arg(*args, unsigned int);
    int alpha = va_arg(*args, int);
    int red = 0, green = 0, blue = 0;
    UnpackScreenColor(color, &red, &green, &blue);
    FloatColor c;
    MakeFloatColor(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, float(alpha) / 255.0f, &c);
    return c;
}

uint32_t PackPixelArgument(va_list* args) {
    uint32_t red = uint32_t(va_arg(*args, int)) & 255, green = uint32_t(va_arg(*args, int)) & 255;
    uint32_t blue = uint32_t(va_arg(*args, int)) & 255, alpha = uint32_t(va_arg(*args, int)) & 255;
    return blue | green << 8 | red << 16 | alpha << 24;
}

bool UvGraphFits(int source, int uvGraph) {
    int w = 0, h = 0, uw = 0, uh = 0;
    if (QueryGraphSize(source, &w, &h) < 0 || QueryGraphSize(uvGraph, &uw, &uh) < 0) return false;
    bool widthFits = uw == w || uw == w / 2 || uw == w / 4;
    bool heightFits = uh == h || uh == h / 2 || uh == h / 4;
    return widthFits && heightFits;
}

// Step 9: the type's arguments into the block. False refuses the call.
bool ReadFilterArguments(int type, int source, va_list* args, GraphFilterArguments* a, int* premultiplied) {
    *premultiplied = 0;
    if (type >= kGraphFilterBrightClipPma) {
        *premultiplied = 1;
        type -= kGraphFilterBrightClipPma - kGraphFilterBrightClip;
    }
    switch (type) {
    case kGraphFilterMono:
        a->monoCb = Scaled100Of255(va_arg(*args, int));
        a->monoCr = Scaled100Of255(va_arg(*args, int));
        break;
    case kGraphFilterGauss:
        a->gaussPixelWidth = va_arg(*args, int);
        a->gaussStrength = float(va_arg(*args, int)) / 100.0f;
        break;
    case kGraphFilterDownScale:
        break;   // read before the fitting
    case kGraphFilterBrightClip:
        a->brightClipCompare = va_arg(*args, int);
        a->brightClipThreshold = float(va_arg(*args, int));
        a->brightClipFill = va_arg(*args, int);
        if (a->brightClipFill != 0) a->brightClipFillColor = ColorArgument(args);
        break;
    case kGraphFilterBrightnessScale:
        a->brightnessScaleMin = va_arg(*args, int);
        a->brightnessScaleMax = va_arg(*args, int);
        break;
    case kGraphFilterHsb:
        a->hsbMode = va_arg(*args, int);
        a->hsbHue = float(va_arg(*args, int));
        a->hsbSaturation = Scaled100Of255(va_arg(*args, int));
        a->hsbBrightness = Scaled100Of255(va_arg(*args, int));
        break;
    case kGraphFilterLevel:
        a->levelMin = float(va_arg(*args, int));
        a->levelMax = float(va_arg(*args, int));
        a->levelGamma = float(va_arg(*args, int)) / 100.0f;
        a->levelOutMin = float(va_arg(*args, int));
        a->levelOutMax = float(va_arg(*args, int));
        break;
    case kGraphFilterTwoColor:
        a->twoColorThreshold = float(va_arg(*args, int));
        a->twoColorBelow = ColorArgument(args);
        a->twoColorAbove = ColorArgument(args);
        break;
    case kGraphFilterGradientMap:
        a->gradientGraph = va_arg(*args, int);
        a->gradientReverse = va_arg(*args, int);
        break;
    case kGraphFilterReplacement:
        a->replaceTarget = PackPixelArgument(args);
        a->replaceWith = PackPixelArgument(args);
        break;
    case kGraphFilterY2uv2ToRgb:
    case kGraphFilterY2uv2ToRgbRra:
        a->uvGraph = -1;
        break;
    case kGraphFilterY2uv1ToRgb:
    case kGraphFilterY2uv1ToRgbRra:
        a->uvGraph = va_arg(*args, int);
        if (!UvGraphFits(source, a->uvGraph)) return false;
        break;
    case kGraphFilterBicubicScale:
    case kGraphFilterLanczos3Scale:
        a->scaleWidth = va_arg(*args, int);
        a->scaleHeight = va_arg(*args, int);
        break;
    case kGraphFilterSsao:
        a->ssaoGraph = va_arg(*args, int);
        for (float& v : a->ssaoValues) v = float(va_arg(*args, double));
        a->ssaoColor = va_arg(*args, int);
        a->ssaoValue = float(va_arg(*args, double));
        a->ssaoGraphAgain = a->ssaoGraph;
        break;
    case kGraphFilterFloatColorScale:
        for (float& v : a->floatColorScale) v = float(va_arg(*args, double));
        break;
    default:
        break;   // Invert, PremultipliedAlpha, InterpolatedAlpha: none
    }
    return true;
}

int RunFilterImplementation(GraphFilterOperation* op, const GraphFilterArguments* a, int premultiplied) {
    int type = op->type;
    if (type >= kGraphFilterBrightClipPma) type -= kGraphFilterBrightClipPma - kGraphFilterBrightClip;
    switch (type) {
    case kGraphFilterMono: return FilterMono(op, a->monoCb, a->monoCr);
    case kGraphFilterGauss: return FilterGauss(op, a->gaussPixelWidth, a->gaussStrength);
    case kGraphFilterDownScale: return FilterDownScale(op, op->divisor);
    case kGraphFilterBrightClip:
        return FilterBrightClip(op, a->brightClipCompare, a->brightClipThreshold, a->brightClipFill,
                                a->brightClipFill != 0 ? &a->brightClipFillColor : nullptr, premultiplied);
    case kGraphFilterBrightnessScale:
        return FilterBrightnessScale(op, a->brightnessScaleMin, a->brightnessScaleMax, premultiplied);
    case kGraphFilterHsb:
        return FilterHsb(op, a->hsbMode, a->hsbHue, a->hsbSaturation, a->hsbBrightness, premultiplied);
    case kGraphFilterInvert: return FilterInvert(op, premultiplied);
    case kGraphFilterLevel:
        return FilterLevel(op, a->levelMin, a->levelMax, a->levelGamma, a->levelOutMin, a->levelOutMax,
                           premultiplied);
    case kGraphFilterTwoColor:
        return FilterTwoColor(op, a->twoColorThreshold, &a->twoColorBelow, &a->twoColorAbove, premultiplied);
    case kGraphFilterGradientMap:
        return FilterGradientMap(op, a->gradientGraph, a->gradientReverse, premultiplied);
    case kGraphFilterReplacement: return FilterReplacement(op, premultiplied, a->replaceTarget, a->replaceWith);
    case kGraphFilterPremultipliedAlpha: return FilterPremultipliedAlpha(op);
    case kGraphFilterInterpolatedAlpha: return FilterInterpolatedAlpha(op);
    case kGraphFilterY2uv2ToRgb:
    case kGraphFilterY2uv1ToRgb:
    case kGraphFilterY2uv2ToRgbRra:
    case kGraphFilterY2uv1ToRgbRra: return FilterYuvToRgb(op, a->uvGraph);
    case kGraphFilterBicubicScale: return FilterBicubicScale(op, a->scaleWidth, a->scaleHeight);
    case kGraphFilterLanczos3Scale: return FilterLanczos3Scale(op, a->scaleWidth, a->scaleHeight);
    case kGraphFilterSsao:
        return FilterSsao(op, a->ssaoGraph, a->ssaoValues, a->ssaoColor, a->ssaoValue, a->ssaoGraphAgain);
    case kGraphFilterFloatColorScale: return FilterFloatColorScale(op, a->floatColorScale);
    default: return -1;
    }
}

void ReleaseImage(BaseImage* image) {
    if (image->pixels != nullptr) FreeBaseImageCore(image);
    image->pixels = nullptr;
}

} // namespace

int FilterGraphImage(int graph, int type, ...) {
    int w = 0, h = 0;
    QueryGraphSize(graph, &w, &h);
    va_list args;
    va_start(args, type);
    int r = FilterGraphImageCore(graph, graph, type, 0, 0, w, h, 0, 0, &args);
    va_end(args);
    return r;
}

int FilterGraphImageInto(int source, int destination, int type, ...) {
    int w = 0, h = 0;
    QueryGraphSize(source, &w, &h);
    va_list args;
    va_start(args, type);
    int r = FilterGraphImageCore(source, destination, type, 0, 0, w, h, 0, 0, &args);
    va_end(args);
    return r;
}

int FilterGraphImageRectInto(int source, int destination, int left, int top, int right, int bottom, int x, int y,
                             int type, ...) {
    va_list args;
    va_start(args, type);
    int r = FilterGraphImageCore(source, destination, type, left, top, right, bottom, x, y, &args);
    va_end(args);
    return r;
}

int FilterGraphImageCore(int source, int destination, int type, int left, int top, int right, int bottom, int x,
                         int y, va_list* args) {
    int sourceWidth = 0, sourceHeight = 0;
    GraphRecord* sourceRecord = nullptr;
    if (!ResolveFilterHandle(source, &sourceWidth, &sourceHeight, &sourceRecord)) return -1;
    if (sourceRecord != nullptr && sourceRecord->image != nullptr && sourceRecord->image->movie >= 0)
        AdvanceMovieFrame(sourceRecord->image->movie);

    int destWidth = 0, destHeight = 0;
    GraphRecord* destRecord = nullptr;
    if (destination == kGraphBackScreen) {
        GetScreenSizeOrDefault(&destWidth, &destHeight);
    } else if (!ResolveFilterHandle(destination, &destWidth, &destHeight, &destRecord)) {
        return -1;
    }

    GraphRecord* multiSampled = nullptr;
    int target = GetDrawTargetHandle();
    if (IsGraphMultiSampled(target)) multiSampled = GetGraphRecord(target, 0);

    if (right <= left || bottom <= top || unsigned(type) >= unsigned(kGraphFilterTypeCount)) return -1;

    if (!ClipAxis(&left, &right, &x, sourceWidth, destWidth)) return 0;
    if (!ClipAxis(&top, &bottom, &y, sourceHeight, destHeight)) return 0;
    int width = right - left, height = bottom - top;

    GraphFilterArguments arguments;
    std::memset(&arguments, 0, sizeof arguments);
    GraphFilterOperation op;
    std::memset(&op, 0, sizeof op);
    op.inPlaceClear = 0;
    op.divisor = 1;

    if (type == kGraphFilterDownScale) {
        op.divisor = RoundDivisor(va_arg(*args, int));
        op.inPlaceClear = 1;
        if (width / op.divisor + x > destWidth) {
            width = (destWidth - x) * op.divisor;
            right = left + width;
        }
        if (height / op.divisor + y > destHeight) {
            height = (destHeight - y) * op.divisor;
            bottom = top + height;
        }
    } else {
        if (width + x > destWidth) {
            width = destWidth - x;
            right = left + width;
        }
        if (height + y > destHeight) {
            height = destHeight - y;
            bottom = top + height;
        }
    }
    if (width <= 0 || height <= 0) return 0;

    op.gpuWorkWords[0] = 1;
    op.gpuWorkWords[1] = 0;
    op.secondSourceFlag = 0;
    op.secondSourceHandle = -1;
    op.type = type;
    op.sourceRect = {left, top, right, bottom};
    op.destX = x;
    op.destY = y;
    op.passIndex = 0;
    op.sourceRecord = sourceRecord;
    op.destinationRecord = destRecord;
    op.multiSampledTarget = multiSampled;

    int premultiplied = 0;
    if (!ReadFilterArguments(type, source, args, &arguments, &premultiplied)) return -1;

    PrepareFilterPassesOnDevice(&op, &arguments);
    bool shaders = g_GraphicsSystemState.programmableShaders != 0;
    if (!shaders) op.passCount = 1;

    int passesRun = 0, lastDestination = -1, lastResult = -1;
    bool implementationFailed = false;
    int current = source;
    for (int pass = 0; pass < op.passCount; ++pass) {
        op.passIndex = pass;
        op.sourceHandle = current;
        op.destinationHandle = destination;
        int passDestination = -1;
        if (GetFilterPassTargetsOnDevice(&op, &op.sourceHandle, &passDestination) < 0) break;
        if (passDestination != kGraphBackScreen && !IsGraphOrShadowMap(passDestination)) break;
        op.destinationHandle = passDestination;
        lastResult = RunFilterImplementation(&op, &arguments, premultiplied);
        if (lastResult < 0) implementationFailed = true;
        // With shaders the first pass renders into a work texture and the
        // in-place clear follows it; the software shrink clears between its
        // reading and its writing itself.
        if (shaders && pass == 0 && type == kGraphFilterDownScale && source == destination) {
            op.sourceHandle = source;
            op.destinationHandle = destination;
            ClearFilterSourceInPlace(&op);
        }
        lastDestination = passDestination;
        current = passDestination;
        ++passesRun;
    }
    EndFilterOnDevice(&op);
    op.sourceHandle = source;
    op.destinationHandle = destination;
    FinishFilterOnDevice(&op, lastDestination, lastResult);
    if (passesRun != op.passCount) return -1;
    // A software filter that failed wrote nothing; the caller hears of it.
    return implementationFailed ? -1 : 0;
}

int PrepareFilterSourceImage(int handle, BaseImage* image, const IntRect* rect) {
    std::memset(image, 0, sizeof *image);
    GraphRecord* record = nullptr;
    if (handle != kGraphBackScreen) {
        record = GetGraphRecord(handle, 0);
        if (record == nullptr) return -1;
    }
    IntRect r;
    if (rect != nullptr) {
        r = *rect;
    } else {
        r = {0, 0, 0, 0};
        if (QueryGraphSize(handle, &r.right, &r.bottom) < 0) return -1;
    }
    if (AllocBaseImageARGB8(r.right - r.left, r.bottom - r.top, image) < 0 || image->pixels == nullptr) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    if (record != nullptr && record->image != nullptr && record->image->hardware) {
        GraphDrawInfo* infos = GetGraphDrawInfo(record);
        for (int i = 0; i < record->drawInfoCount; ++i) {
            const GraphDrawInfo& info = infos[i];
            int x0 = info.graphX, y0 = info.graphY, x1 = x0 + info.width, y1 = y0 + info.height;
            if (x0 < r.left) x0 = r.left;
            if (y0 < r.top) y0 = r.top;
            if (x1 > r.right) x1 = r.right;
            if (y1 > r.bottom) y1 = r.bottom;
            if (x1 <= x0 || y1 <= y0) continue;
            // The lock takes the piece in the graph's own place and the
            // texture that holds it; a sub-graph's entries need not follow
            // the image's textures one for one.
            const IntRect piece = {x0, y0, x1, y1};
            const int tile = info.tile != nullptr ? int(info.tile - record->image->tiles) : -1;
            BaseImage locked;
            if (tile < 0 || tile >= record->image->tileCount ||
                LockDrawTargetToBaseImage(&piece, &locked, handle, -1, -1, 0, tile) < 0) {
                FreeBaseImageCore(image);
                std::memset(image, 0, sizeof *image);
                return -1;
            }
            CopyBaseImageArea(locked.width, locked.height, x0 - r.left, y0 - r.top, &locked, image);
            UnlockDrawTarget();
        }
        return 0;
    }
    BaseImage locked;
    if (LockDrawTargetToBaseImage(&r, &locked, handle, -1, -1, 0, 0) < 0) {
        FreeBaseImageCore(image);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    CopyBaseImageArea(locked.width, locked.height, 0, 0, &locked, image);
    UnlockDrawTarget();
    return 0;
}

int PrepareFilterImages(GraphFilterOperation* op, int freshDestination, int width, int height, const IntRect* rect) {
    IntRect r = rect != nullptr ? *rect : op->sourceRect;
    int w = r.right - r.left, h = r.bottom - r.top;
    if (width >= 0 && height >= 0) {
        w = width;
        h = height;
    }
    op->resultWidth = w;
    op->resultHeight = h;
    op->sourceImage.pixels = nullptr;
    op->secondSourceImage.pixels = nullptr;
    op->destinationImage.pixels = nullptr;
    if (PrepareFilterSourceImage(op->sourceHandle, &op->sourceImage, &r) < 0) return -1;
    if (op->secondSourceFlag &&
        PrepareFilterSourceImage(op->secondSourceHandle, &op->secondSourceImage, &r) < 0) {
        ReleaseFilterImages(op);
        return -1;
    }
    int ok;
    if (freshDestination) {
        std::memset(&op->destinationImage, 0, sizeof op->destinationImage);
        ok = AllocBaseImageARGB8(w, h, &op->destinationImage) == 0 && op->destinationImage.pixels != nullptr;
    } else {
        IntRect d = {op->destX, op->destY, op->destX + w, op->destY + h};
        ok = PrepareFilterSourceImage(op->destinationHandle, &op->destinationImage, &d) == 0;
    }
    if (!ok) {
        ReleaseFilterImages(op);
        return -1;
    }
    return 0;
}

int ReleaseFilterImages(GraphFilterOperation* op) {
    ReleaseImage(&op->sourceImage);
    ReleaseImage(&op->secondSourceImage);
    ReleaseImage(&op->destinationImage);
    return 0;
}

int FinishFilterImages(GraphFilterOperation* op) {
    ReleaseImage(&op->sourceImage);
    ReleaseImage(&op->secondSourceImage);
    if (op->destinationImage.pixels != nullptr) {
        if (op->destinationHandle == kGraphBackScreen) {
            int mode = 0, parameter = 0;
            GetDrawBlend(&mode, &parameter);
            // The software renderer has no mode 14; its plain copy writes
            // the same pixels.
            SetDrawBlend(IsGpuPath() ? 14 : 0, 255);
            DrawBaseImageAt(op->destX, op->destY, &op->destinationImage);
            SetDrawBlend(mode, parameter);
        } else {
            GraphRecord* record = GetGraphRecord(op->destinationHandle, 0);
            int blendByte = (record != nullptr && record->image != nullptr) ? record->image->request.blendGraph : 0;
            BltBaseImageToGraphCore(0, 0, op->resultWidth, op->resultHeight, op->destX, op->destY,
                                    op->destinationHandle, &op->destinationImage, nullptr, blendByte, 0, 0, 0);
        }
    }
    ReleaseImage(&op->destinationImage);
    return 0;
}

int ClearFilterSourceInPlace(GraphFilterOperation* op) {
    if (!op->inPlaceClear || op->passIndex != 0 || op->sourceHandle != op->destinationHandle) return 0;
    GraphRecord* record = GetGraphRecord(op->sourceHandle, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    int w = op->sourceRect.right - op->sourceRect.left, h = op->sourceRect.bottom - op->sourceRect.top;
    BaseImage zero;
    std::memset(&zero, 0, sizeof zero);
    if (AllocBaseImageARGB8(w, h, &zero) < 0 || zero.pixels == nullptr) return -1;   // the clear is skipped
    std::memset(zero.pixels, 0, size_t(zero.pitch) * size_t(h));
    // Written at the rectangle's place without colour keying, so that black
    // really lands and the graph's kept source stays as it was.
    BltBaseImageToGraphCore(0, 0, w, h, op->sourceRect.left, op->sourceRect.top, op->sourceHandle, &zero, nullptr,
                            record->image->request.blendGraph, 0, 0, 0);
    FreeBaseImageCore(&zero);
    return 0;
}

int ResetFilterShaderTable() {
    for (int& slot : FilterShaderHandleTable) slot = -1;
    return 0;
}

} // namespace DuZiz
