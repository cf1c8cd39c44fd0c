// Replays the fuzz target's committed corpus, then a short fixed-seed run of mutations of it, under
// the test suite's sanitizers. The long runs are fuzz/run's (clang and libFuzzer).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> corpus()
{
    std::vector<std::string> inputs;
    const QDir directory(QStringLiteral(KESTROVA_FUZZ_CORPUS_DIR));
    for (const QString& name : directory.entryList(QDir::Files, QDir::Name)) {
        QFile file(directory.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            inputs.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    return inputs;
}

void run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

TEST(TerminalFuzzCorpusTest, CommittedInputsAndSeededMutationsRunClean)
{
    // The inputs of written-out output: those that make the target generate hundreds of kilobytes
    // of it (filling the tables, which TerminalTableTests cover) are the long fuzz runs' own.
    std::vector<std::string> inputs;
    for (const std::string& input : corpus()) {
        if (input.find("\x04\xc7") == std::string::npos) {
            inputs.push_back(input);
        }
    }
    ASSERT_GE(inputs.size(), 10u);
    for (const std::string& input : inputs) {
        run(input);
    }

    const std::vector<std::string> fragments = {
        "\x1b[", "\x1b]", "\x1bP", "\x1b\\", "\x07", ";", ":", "?", "\x1b[?1049h", "\x1b[?1000h", "\x1b[r",
        "\x1b[5;3r", "\x1b[?69h", "\x1b[2;9s", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xcc\x81", "\r\n", "\x1b" "c",
        "\x1b#8", "\x1b[99999@", "\x1b[b", "\x1bP$q",
    };
    std::mt19937 random(20261212);
    const auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
    for (int iteration = 0; iteration < 1500; ++iteration) {
        std::string input = inputs[pick(inputs.size())];
        const int mutations = 1 + static_cast<int>(pick(6));
        for (int m = 0; m < mutations; ++m) {
            switch (pick(4)) {
            case 0:
                if (!input.empty()) {
                    input[pick(input.size())] = static_cast<char>(pick(256));
                }
                break;
            case 1:
                input.insert(input.empty() ? 0 : pick(input.size()), fragments[pick(fragments.size())]);
                break;
            case 2: {
                const std::string& other = inputs[pick(inputs.size())];
                input += other.substr(other.size() > 3 ? 3 : 0);
                break;
            }
            default:
                if (input.size() > 4) {
                    input.resize(3 + pick(input.size() - 3));
                }
                break;
            }
        }
        run(input);
    }
}
