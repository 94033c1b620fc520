/*
 * Walks the regular raw inputs in order, turning each sample verdict into a refusal that ends the
 * walk or a hint kept by input index.
 */
#include "sample_look.h"

Failure checkInputSamples(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                          InputHints &hints) {
    // Cleared first, so on every return only this call's hints remain.
    hints.clear();
    if (!plan.framesKnown)
        return {};
    // Decided once for all inputs: a limited format is checked for too-large samples, any other
    // only for the 10-bit hint.
    const bool limited = hasSampleLimit(plan.frames.pixelFormat);
    for (size_t i = 0; i < probes.size(); ++i) {
        const InputProbe &probe = probes[i];
        if (!probe.isRegular || probe.kind != InputKind::raw)
            continue;
        const SampleCheck samples =
            limited ? lookAtSamples(probe, plan.frames) : lookAtStartSamples(probe, plan.frames);
        if (samples.verdict == SampleVerdict::tooLarge) {
            Failure failed = failure(FailureKind::inputSamplesTooLarge, probe.argument.shown());
            failed.wanted = describeJoinPictures(plan);
            return failed;
        }
        // --pixel-format chose the format: the hint would only contradict it.
        if (samples.verdict == SampleVerdict::looksTenBit &&
            plan.formatSource.kind != FrameSource::option)
            hints[i] = looksTenBitLine(optionsForFormat(plan, probes, samples.tenBitTwin));
    }
    return {};
}
