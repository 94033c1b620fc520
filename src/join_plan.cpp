#include "join_plan.h"

#include "file_open.h"
#include "frame_reader.h"
#include "name_declaration.h"

#include <cctype>
#include <cstring>

namespace {

const InputStart *firstY4m(const std::vector<InputStart> &starts) {
    for (const InputStart &start : starts) {
        if (start.isY4m)
            return &start;
    }
    return nullptr;
}

// The first name among the inputs that declares what `has` picks out.
template <typename Has>
const NameDeclaration *firstNameDeclaring(const std::vector<NameDeclaration> &names, Has has) {
    for (const NameDeclaration &name : names) {
        if (name.*has)
            return &name;
    }
    return nullptr;
}

bool endsInY4m(const char *name) {
    size_t length = std::strlen(name);
    if (length < 4)
        return false;
    const char *end = name + length - 4;
    return end[0] == '.' && std::tolower(static_cast<unsigned char>(end[1])) == 'y' &&
           end[2] == '4' && std::tolower(static_cast<unsigned char>(end[3])) == 'm';
}

// What a y4m output also needs to match: " F25:1 Ip".
std::string rateAndInterlacing(const FrameRate &rate, char interlacing, OutputKind outputKind) {
    if (outputKind != OutputKind::y4m)
        return "";
    return std::string(" F") + rate.text() + " I" + interlacing;
}

} // namespace

InputStart readInputStart(const std::string &path) {
    InputStart start;
    FrameReader reader(openRegularInput(path));
    if (reader.fd() < 0)
        return start;
    switch (reader.start()) {
    case StartResult::readFailed:
        return start;
    case StartResult::badHeader:
        start.badHeader = true;
        break;
    case StartResult::y4m:
        start.isY4m = true;
        start.header = reader.header();
        break;
    case StartResult::raw:
        break;
    }
    start.isKnown = true;
    return start;
}

OutputKind outputKindFor(const JoinRequest &request, const char *outFile) {
    if (request.hasOutputKind)
        return request.outputKind;
    return endsInY4m(outFile) ? OutputKind::y4m : OutputKind::raw;
}

bool chooseJoinFrames(const JoinRequest &request, const std::vector<InputArgument> &inputs,
                      const std::vector<InputStart> &starts, OutputKind outputKind,
                      JoinFrames &join) {
    const InputStart *y4m = firstY4m(starts);
    std::vector<NameDeclaration> names;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!starts[i].isY4m)
            names.push_back(declaredByName(inputs[i].path));
    }
    const NameDeclaration *sizeName = firstNameDeclaring(names, &NameDeclaration::hasSize);
    const NameDeclaration *formatName = firstNameDeclaring(names, &NameDeclaration::hasPixelFormat);
    const NameDeclaration *rateName = firstNameDeclaring(names, &NameDeclaration::hasRate);

    JoinFrames chosen;
    FrameSize size;
    (void)parseFrameSize(defaultFrameSize, size);
    int pixelFormat = -1;
    (void)parsePixelFormat(defaultPixelFormat, pixelFormat);
    if (request.hasSize)
        size = request.size;
    else if (y4m != nullptr)
        size = y4m->header.size;
    else if ((chosen.sizeFromName = sizeName != nullptr))
        size = sizeName->size;
    if (request.hasPixelFormat)
        pixelFormat = request.pixelFormat;
    else if (y4m != nullptr)
        pixelFormat = y4m->header.pixelFormat;
    else if ((chosen.formatFromName = formatName != nullptr))
        pixelFormat = formatName->pixelFormat;
    if (request.hasRate)
        chosen.rate = request.rate;
    else if (y4m != nullptr)
        chosen.rate = y4m->header.rate;
    else if (rateName != nullptr)
        chosen.rate = rateName->rate;
    if (y4m != nullptr)
        chosen.interlacing = y4m->header.interlacing;
    join.frames.width = size.width;
    join.frames.height = size.height;
    if (describeFrames(size, pixelFormat, chosen.frames) != DescriptionResult::described)
        return false;

    chosen.outputKind = outputKind;
    chosen.request = request;
    if (outputKind == OutputKind::y4m)
        chosen.outputHeader = y4m != nullptr ? withoutLengthTag(y4m->header.line)
                                             : y4mHeaderFor(chosen.frames, chosen.rate);
    join = std::move(chosen);
    return true;
}

bool adoptY4mHeader(const Y4mHeader &header, JoinFrames &join) {
    InputStart start;
    start.isKnown = true;
    start.isY4m = true;
    start.header = header;
    JoinFrames adopted;
    if (!chooseJoinFrames(join.request, {InputArgument{}}, {start}, join.outputKind, adopted))
        return false;
    join = std::move(adopted);
    return true;
}

std::string describeJoin(const JoinFrames &join) {
    return join.frames.text() + rateAndInterlacing(join.rate, join.interlacing, join.outputKind);
}

std::string describeY4mInput(const Y4mHeader &header, OutputKind outputKind) {
    return framesText(header.size, header.pixelFormat) +
           rateAndInterlacing(header.rate, header.interlacing, outputKind);
}

bool y4mInputFits(const Y4mHeader &header, const JoinFrames &join) {
    const FrameDescription &frames = join.frames;
    if (header.size.width != frames.width || header.size.height != frames.height ||
        header.pixelFormat != frames.pixelFormat)
        return false;
    return join.outputKind != OutputKind::y4m ||
           (header.rate.sameRateAs(join.rate) && header.interlacing == join.interlacing);
}

bool rawInputNameFits(const InputArgument &input, const JoinFrames &join, std::string &declared) {
    NameDeclaration name = declaredByName(input.path);
    const bool otherSize =
        join.sizeFromName && name.hasSize &&
        (name.size.width != join.frames.width || name.size.height != join.frames.height);
    const bool otherFormat =
        join.formatFromName && name.hasPixelFormat && name.pixelFormat != join.frames.pixelFormat;
    if (!otherSize && !otherFormat)
        return true;
    FrameSize size = name.hasSize ? name.size : FrameSize{join.frames.width, join.frames.height};
    declared = framesText(size, name.hasPixelFormat ? name.pixelFormat : join.frames.pixelFormat);
    return false;
}
