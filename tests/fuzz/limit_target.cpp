// Fuzz target "limit": arbitrary text read as a leakage limit (--limit), and the verdicts
// of readings against the limits it gives.
//
// Input format: the limit's text as UTF-8.
//
// Checks:
// - A limit is more than 0 and at most 1,000,000 A.
// - Plain ASCII text is read as a reference reading worked out here by hand, with no
//   regular expression: a decimal current with mA or A, or rcdN with 1 to 6 digits
//   (30 % of N mA), ASCII blanks around it and between the number and the unit. The
//   parser takes exactly what the reference takes, with the same number of nanoamperes.
//   The reference leaves alone numbers with more than 12 digits before the point.
// - A limit written as limit_a (in A) and for people reads back as the same limit.
// - For every unit and number of decimals a reading can have: a reading exactly at the
//   limit passes and one digit more fails, of either sign.

#include "fuzz_check.h"
#include "meter/device_frame.h"
#include "meter/reading_limit.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

constexpr qint64 kNanoPerMilli = 1'000'000;
constexpr qint64 kNanoPerAmpere = 1'000'000'000;
constexpr qint64 kLargestAmperes = 1'000'000;
constexpr qint64 kLargest = kLargestAmperes * kNanoPerAmpere;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the reference makes of a text: nothing to say (a form it leaves alone), refused, or
// a number of nanoamperes.
struct Reference {
    bool judged = false;
    std::optional<qint64> nanoamperes;
};

Reference judged(std::optional<qint64> nanoamperes) {
    if (nanoamperes && (*nanoamperes <= 0 || *nanoamperes > kLargest))
        nanoamperes.reset();
    return {true, nanoamperes};
}

Reference reference(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            return {};
    }
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    if (text.size() >= 4 && (text[0] | 0x20) == 'r' && (text[1] | 0x20) == 'c' &&
        (text[2] | 0x20) == 'd') {
        const std::string_view digits = text.substr(3);
        if (digits.empty() || digits.size() > 6)
            return judged(std::nullopt);
        qint64 rating = 0;
        for (const char c : digits) {
            if (!isDigit(c))
                return judged(std::nullopt);
            rating = rating * 10 + (c - '0');
        }
        return judged(rating * kNanoPerMilli * 3 / 10);
    }

    std::size_t pos = 0;
    qint64 whole = 0;
    std::size_t wholeDigits = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        whole = whole * 10 + (text[pos++] - '0');
        if (++wholeDigits > 12)
            return {};
    }
    if (wholeDigits == 0)
        return judged(std::nullopt);
    std::string_view fraction;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t from = ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        fraction = text.substr(from, pos - from);
        if (fraction.empty())
            return judged(std::nullopt);
    }
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    const std::string_view unit = text.substr(pos);
    if (unit != "mA" && unit != "A")
        return judged(std::nullopt);
    // Down to 1 nA: six decimals of a milliampere, nine of an ampere.
    const std::size_t places = unit == "mA" ? 6 : 9;
    if (fraction.size() > places)
        return judged(std::nullopt);
    // A whole number above the largest limit is refused before it is scaled to nanoamperes,
    // which would not fit.
    if (whole > (unit == "mA" ? kLargestAmperes * 1000 : kLargestAmperes))
        return judged(std::nullopt);
    qint64 value = whole;
    for (std::size_t i = 0; i < places; ++i)
        value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return judged(value);
}

void checkVerdicts(const ReadingLimit& limit) {
    for (const int unit : {kUnitMilliamperes, kUnitAmperes}) {
        for (int decimals = 0; decimals <= 3; ++decimals) {
            qint64 perDigit = unit == kUnitAmperes ? kNanoPerAmpere : kNanoPerMilli;
            for (int i = 0; i < decimals; ++i)
                perDigit /= 10;
            const qint64 atLimit = limit.nanoamperes / perDigit;
            // Readings go up to 9999 digits; OL (10000) stands for no value.
            if (limit.nanoamperes % perDigit != 0 || atLimit + 1 >= kOverloadValue)
                continue;
            for (const int sign : {1, -1}) {
                // The sign is a flag of its own: the value is the size of the reading.
                const int flags = unit | decimals | (sign < 0 ? 0x08 : 0);
                const int at = int(atLimit);
                const int above = int(atLimit + 1);
                if (readingVerdict(Reading::fromMeter(at, flags, {}), limit) != Verdict::Pass ||
                    readingVerdict(Reading::fromMeter(above, flags, {}), limit) != Verdict::Fail)
                    broken("a reading at the limit does not pass, or one digit more does not fail",
                           limitText(limit) + QStringLiteral(": %1 and %2 with flags %3")
                                                  .arg(at)
                                                  .arg(above)
                                                  .arg(flags, 0, 16));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const std::optional<ReadingLimit> limit = parseReadingLimit(text);
    if (limit && (limit->nanoamperes <= 0 || limit->nanoamperes > kLargest))
        broken("a limit out of range", QByteArray::number(limit->nanoamperes));

    if (const Reference expected = reference(bytes); expected.judged) {
        const std::optional<qint64> got =
            limit ? std::optional<qint64>(limit->nanoamperes) : std::nullopt;
        if (got != expected.nanoamperes)
            broken("the limit read is not the one the text gives",
                   text.toUtf8() + " gives " +
                       (got ? QByteArray::number(*got) + " nA" : "nothing") + ", expected " +
                       (expected.nanoamperes ? QByteArray::number(*expected.nanoamperes) + " nA"
                                             : "nothing"));
    }
    if (!limit)
        return 0;

    for (const QString& written : {limitAmperesText(*limit) + u'A', limitText(*limit)}) {
        if (parseReadingLimit(written) != limit)
            broken("a limit written out reads back as another",
                   text + QStringLiteral(" written as ") + written);
    }
    checkVerdicts(*limit);
    return 0;
}
