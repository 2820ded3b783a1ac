/*
 * Gathers the run's input files, then its output files, as named_file records that pair a label
 * for the error line with an identity from identify_file. Each output is then compared with the
 * inputs first and with the outputs listed before it second. The first match ends the check, so at
 * most one clash is printed.
 */
#include "driver/output_clash.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/checked_file.h"

namespace {

struct named_file {
    std::string label;  // as the error line names it
    file_identity identity;
    // Two records that both have this set may share a file.
    bool screenshot;
};

named_file output_file(const char* option, const char* path, bool screenshot = false) {
    return {std::string(option) + " " + path, identify_file(path), screenshot};
}

}  // namespace

int refuse_clashing_outputs(const run_settings& settings, const game_descriptor* game) {
    // Inputs count only where they are files already; a missing one fails
    // its own way when it is read.
    std::vector<named_file> inputs;
    for (const std::string& path :
         rom_set_files(settings.rom_path, settings.bios_path, settings.bios_name, game))
        inputs.push_back({"the ROM file " + path, identify_file(path.c_str()), false});
    if (settings.input_path)
        inputs.push_back({std::string("the input script ") + settings.input_path,
                          identify_file(settings.input_path), false});

    // In the order the run makes them.
    std::vector<named_file> outputs;
    if (settings.record_path) outputs.push_back(output_file("--record", settings.record_path));
    if (settings.wav_path) outputs.push_back(output_file("--wav", settings.wav_path));
    for (int32_t s = 0; s < settings.screenshot_count; ++s) {
        const screenshot_request& request = settings.screenshots[s];
        // Frame 60 with path a.png is labelled "--screenshot 60:a.png".
        const std::string option = "--screenshot " + std::to_string(request.frame) + ":";
        outputs.push_back({option + request.path, identify_file(request.path), true});
    }
    if (settings.miss_file) outputs.push_back(output_file("--dump-misses", settings.miss_file));

    for (size_t o = 0; o < outputs.size(); ++o) {
        const named_file& output = outputs[o];
        const named_file* other = nullptr;
        for (const named_file& input : inputs)
            if (input.identity.kind == file_identity::existing &&
                same_file(output.identity, input.identity)) {
                other = &input;
                break;
            }
        // Looking only at earlier outputs tests each pair once: o = 2 meets e = 0 and 1. An input
        // match skips this loop, and a screenshot still clashes with an output of another kind.
        for (size_t e = 0; !other && e < o; ++e)
            if (!(output.screenshot && outputs[e].screenshot) &&
                same_file(output.identity, outputs[e].identity))
                other = &outputs[e];
        // The later output is named first: --record a with --wav a prints "--wav a and --record
        // a".
        if (other) {
            fprintf(stderr, "error: %s and %s are the same file\n", output.label.c_str(),
                    other->label.c_str());
            return 1;
        }
    }
    return 0;
}
