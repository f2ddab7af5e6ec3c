#include "shared/foundation/KeyScramble.h"

#include "shared/foundation/Random.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace Encrypt {
namespace {

// The scrambler's tables. They are part of the stored format: a key scrambled with
// other tables cannot be read back, so they must never change.
//
// The set is the 65 characters of PEM's base64 body. kInputOrder gives each of them
// its position p; a character at p becomes kOutputAlphabet[(c + p) mod 65], where the
// counter c starts at the form's number mod 65 and advances by kStep after every
// character of the set. Characters outside the set leave c alone.
constexpr char kInputOrder[] = "pkceEKQ9jbCiYvdR7ISqnNoZ45g1fGlu/0PAUM26LFx+yWaDHmT=sOBV83wtXJzhr";
constexpr char kOutputAlphabet[] = "3RlvpMf=xnWGwQFK6oEaOT9ZYIjgcedJCb25X8PBi+AhNsUutS0qz7rLmkHD/yV41";
constexpr unsigned kSetSize = sizeof kInputOrder - 1;
constexpr unsigned kStep = 29;
static_assert(sizeof kOutputAlphabet == sizeof kInputOrder);
static_assert(kStep > 0 && kStep < kSetSize);

constexpr int kNone = -1;

struct Tables {
    std::array<int, 256> inputPosition;  // character -> p, or kNone
    std::array<int, 256> outputPosition; // character of the output alphabet -> q, or kNone
};

// Built at compile time, so every thread reads finished tables.
constexpr Tables makeTables()
{
    Tables t{};
    for (int& v : t.inputPosition)
        v = kNone;
    for (int& v : t.outputPosition)
        v = kNone;
    for (unsigned i = 0; i < kSetSize; ++i) {
        t.inputPosition[static_cast<unsigned char>(kInputOrder[i])] = static_cast<int>(i);
        t.outputPosition[static_cast<unsigned char>(kOutputAlphabet[i])] = static_cast<int>(i);
    }
    return t;
}

constexpr Tables kTables = makeTables();

// Both tables must hold the same characters, each once.
constexpr bool tablesAreConsistent()
{
    int inputs = 0;
    for (unsigned c = 0; c < 256; ++c) {
        if ((kTables.inputPosition[c] == kNone) != (kTables.outputPosition[c] == kNone))
            return false;
        inputs += kTables.inputPosition[c] != kNone;
    }
    return inputs == static_cast<int>(kSetSize);
}
static_assert(tablesAreConsistent());

} // namespace

bool isScrambled(const std::string& text)
{
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

std::string scramblePEMKey(std::string key)
{
    const std::uint32_t start = randomUInt();
    unsigned counter = start % kSetSize;
    for (char& ch : key) {
        const int p = kTables.inputPosition[static_cast<unsigned char>(ch)];
        if (p == kNone)
            continue;
        ch = kOutputAlphabet[(counter + static_cast<unsigned>(p)) % kSetSize];
        counter = (counter + kStep) % kSetSize;
    }
    return std::to_string(start) + "*" + key;
}

std::string unscramblePEMKey(std::string scrambled)
{
    std::size_t used = 0;
    const unsigned long long start = std::stoull(scrambled, &used);
    if (start > 0xFFFFFFFFull)
        throw std::out_of_range("unscramblePEMKey: number out of range");
    scrambled.erase(0, std::min(used + 1, scrambled.size()));
    unsigned counter = static_cast<unsigned>(start % kSetSize);
    for (char& ch : scrambled) {
        const int q = kTables.outputPosition[static_cast<unsigned char>(ch)];
        if (q == kNone)
            continue;
        ch = kInputOrder[(static_cast<unsigned>(q) + kSetSize - counter) % kSetSize];
        counter = (counter + kStep) % kSetSize;
    }
    return scrambled;
}

} // namespace Encrypt
