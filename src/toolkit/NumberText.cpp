/*
 * Turns doubles and integers into text and back, with one decimal separator kept in a static slot.
 * FloatToStr and FormatFixed take decimal digits from std::to_chars, which ignores the locale,
 * round them as characters and put the separator in afterwards. TryStrToFloat goes the other way:
 * it checks the syntax itself, builds plain ASCII with a point and leaves the value to
 * std::from_chars. NumberAsShown repeats the rounding of the one and the range rules of the other
 * without the text between, so a change to either must be carried over to it.
 */
#include "toolkit/NumberText.h"

#include "toolkit/Exceptions.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

namespace {

// Empty until DecimalSeparator first asks the system locale or SetDecimalSeparator fills it.
std::optional<QChar>& SeparatorSlot()
{
    static std::optional<QChar> separator;
    return separator;
}

// Digits without trailing zeros and the decimal exponent of the first one:
// the value is 0.d1d2d3... * 10^(exponent + 1), i.e. d1.d2d3... E exponent.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// Splits to_chars scientific output ("d.dddde+XX") into digits and exponent.
DecimalDigits SplitScientific(const char* first, const char* last)
{
    // "1.2500e+02" becomes digits "125" and exponent 2.
    DecimalDigits result;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            result.digits.push_back(*p);
    }
    // std::from_chars accepts a minus but no leading plus, so the plus is stepped over.
    if (p != last)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, result.exponent);
    // One digit is kept, so zero stays "0", which LayOut tests for.
    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();
    return result;
}

QString NonFiniteText(double v)
{
    // Tested first, because a NaN compares false with 0 and would come out as INF.
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Fixed notation for 1E-4 <= |v| < 1E15 (and 0), scientific otherwise.
QString LayOut(bool negative, const DecimalDigits& d)
{
    const QChar sep = DecimalSeparator();
    const QString digits = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
    if (digits == QLatin1String("0"))
        return QStringLiteral("0");

    QString text;
    if (negative)
        text += QLatin1Char('-');
    const int e = d.exponent;
    const int n = int(digits.size());
    if (e >= -4 && e < 15) {
        if (e >= 0) {
            // Digits "5" with exponent 2 need two zeros to reach the units: "500". Digits "125"
            // with exponent 1 are split after two digits: "12.5".
            if (n <= e + 1) {
                text += digits;
                text += QString(e + 1 - n, QLatin1Char('0'));
            } else {
                text += digits.left(e + 1);
                text += sep;
                text += digits.mid(e + 1);
            }
        } else {
            text += QLatin1Char('0');
            text += sep;
            // Digits "15" with exponent -3 get two zeros after the separator: "0.0015".
            text += QString(-e - 1, QLatin1Char('0'));
            text += digits;
        }
    } else {
        text += digits.at(0);
        if (n > 1) {
            text += sep;
            text += digits.mid(1);
        }
        text += QLatin1Char('E');
        // The exponent carries no plus sign and no padding, as in "1E15".
        text += QString::number(e);
    }
    return text;
}

QString ConvertError(const QString& text)
{
    return QString("'%1' is not a valid floating point value").arg(text);
}

} // namespace

QChar DecimalSeparator()
{
    auto& slot = SeparatorSlot();
    if (!slot) {
        // The locale gives a string, of which the first character is used; an empty one falls back
        // to a point.
        const QString point = QLocale::system().decimalPoint();
        slot = point.isEmpty() ? QChar(QLatin1Char('.')) : point.at(0);
    }
    return *slot;
}

void SetDecimalSeparator(QChar separator)
{
    SeparatorSlot() = separator;
}

// Reading the previous separator through DecimalSeparator fills an empty slot first, so the
// destructor has a real character to put back.
DecimalSeparatorScope::DecimalSeparatorScope(QChar separator)
    : m_previous(DecimalSeparator())
{
    SetDecimalSeparator(separator);
}

DecimalSeparatorScope::~DecimalSeparatorScope()
{
    SetDecimalSeparator(m_previous);
}

namespace {

// All significant digits of the value, exactly: a double has at most 767 of them.
DecimalDigits ExactDigits(double magnitude)
{
    // One digit, the point, 780 decimals and an exponent of at most five characters make 787,
    // which fits.
    std::string buffer(800, '\0');
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                 std::chars_format::scientific, 780);
    return SplitScientific(buffer.data(), r.ptr);
}

// The value rounded to `significant` digits, an exact half away from zero.
DecimalDigits RoundHalfAway(double magnitude, int significant)
{
    // 25 correctly rounded digits decide almost every case; only a run that
    // reads as an exact half after the kept digits needs the exact expansion.
    char buffer[64];
    // A precision of 24 decimals after the first digit gives the 25 digits.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                 std::chars_format::scientific, 24);
    DecimalDigits d = SplitScientific(buffer, r.ptr);
    // SplitScientific dropped the trailing zeros; they are put back so that the digit after the
    // kept ones can be indexed. This needs `significant` to be below 25.
    d.digits.resize(25, '0');
    if (d.digits[size_t(significant)] == '5'
        && d.digits.find_first_not_of('0', size_t(significant) + 1) == std::string::npos) {
        // The 25 digits are rounded themselves, so a value just under a half can read as "5000..."
        // there. The exact digits then show a 4 in that place and the value is rounded down.
        d = ExactDigits(magnitude);
        if (d.digits.size() < size_t(significant) + 1)
            d.digits.resize(size_t(significant) + 1, '0');
    }
    const bool up = d.digits[size_t(significant)] >= '5';
    d.digits.resize(size_t(significant));
    if (up) {
        // Carries through a run of nines. For 9.996 at three digits, "999" turns to "000" and the
        // loop runs off the front; the branch below makes it "100" and raises the exponent from 0
        // to 1, which is 10.
        int i = significant - 1;
        for (; i >= 0 && d.digits[size_t(i)] == '9'; --i)
            d.digits[size_t(i)] = '0';
        if (i >= 0) {
            ++d.digits[size_t(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exponent;
        }
    }
    // LayOut compares the digit count with the exponent, so zeros left by the rounding would show
    // up as decimals.
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

} // namespace

QString FloatToStr(double v)
{
    if (!std::isfinite(v))
        return NonFiniteText(v);
    // Covers negative zero too, which is shown without a sign.
    if (v == 0)
        return QStringLiteral("0");
    return LayOut(std::signbit(v), RoundHalfAway(std::fabs(v), 15));
}

bool NumberAsShown(double v, double& shown)
{
    if (!std::isfinite(v))
        return false;
    const double magnitude = std::fabs(v);
    // Whole numbers below 1E15 keep every digit in the text.
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        // Negative zero becomes plain zero, since its text "0" has no sign to read back.
        shown = v == 0 ? 0.0 : v;
        return true;
    }
    // A double whose shortest exact text has at most 15 significant digits is
    // that text rounded to 15 digits, so it reads back as itself.
    char buffer[64];
    // Without a precision, std::to_chars gives the shortest text that reads back as the same
    // double. 0.1 has one digit and is returned unchanged; 0.1 + 0.2 has 17 and goes on to the
    // rounding, which gives 0.3.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    int significant = 0;
    for (const char* p = buffer; p != r.ptr && *p != 'e'; ++p)
        significant += *p >= '0' && *p <= '9';
    if (significant <= 15) {
        shown = v;
        return true;
    }
    const DecimalDigits d = RoundHalfAway(magnitude, 15);
    std::string ascii = d.digits;
    ascii += 'e';
    // The digits are written as a whole number, so the exponent is lowered by one less than their
    // count: 12.5 is "125" with exponent 1 and becomes "125e-1".
    ascii += std::to_string(d.exponent - int(d.digits.size()) + 1);
    double parsed = 0;
    const auto back = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed, std::chars_format::general);
    if (back.ec == std::errc::result_out_of_range) {
        // As TryStrToFloat: too large is no value, too small reads as 0.
        if (d.exponent >= 0)
            return false;
        parsed = 0;
    } else if (back.ec != std::errc()) {
        return false;
    }
    shown = std::signbit(v) ? -parsed : parsed;
    return true;
}

// Accepts spaces around the number, one sign, digits with at most one separator, and an exponent.
// The value is assigned only on success, so a caller's variable keeps its content when the text is
// refused.
bool TryStrToFloat(const QString& text, double& value)
{
    const QChar sep = DecimalSeparator();
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && text.at(i) == QLatin1Char(' '))
        ++i;
    while (end > i && text.at(end - 1) == QLatin1Char(' '))
        --end;

    std::string ascii;
    ascii.reserve(size_t(end - i) + 1);
    bool negative = false;
    if (i < end && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        // The sign is kept out of the ASCII copy, because std::from_chars refuses a leading plus,
        // and is applied to the result.
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }

    auto isDigit = [&](qsizetype k) {
        return k < end && text.at(k) >= QLatin1Char('0') && text.at(k) <= QLatin1Char('9');
    };

    // Magnitude bookkeeping, only needed to tell overflow from underflow.
    int intSignificant = 0;
    int fracLeadingZeros = 0;
    bool fracNonZeroSeen = false;

    int mantissaDigits = 0;
    while (isDigit(i)) {
        const char c = char(text.at(i).unicode());
        // Leading zeros do not count: "007" has one significant digit.
        if (c != '0' || intSignificant > 0)
            ++intSignificant;
        ascii.push_back(c);
        ++mantissaDigits;
        ++i;
    }
    if (i < end && text.at(i) == sep) {
        ascii.push_back('.');
        ++i;
        while (isDigit(i)) {
            const char c = char(text.at(i).unicode());
            if (!fracNonZeroSeen) {
                if (c == '0')
                    ++fracLeadingZeros;
                else
                    fracNonZeroSeen = true;
            }
            ascii.push_back(c);
            ++mantissaDigits;
            ++i;
        }
    }
    // Digits on one side of the separator are enough, so ".5" and "5." pass while a lone
    // separator, a lone sign or an empty text does not.
    if (mantissaDigits == 0)
        return false;

    long long exponent = 0;
    if (i < end && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ascii.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < end && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
            expNegative = text.at(i) == QLatin1Char('-');
            ascii.push_back(char(text.at(i).unicode()));
            ++i;
        }
        if (!isDigit(i))
            return false;
        while (isDigit(i)) {
            const char c = char(text.at(i).unicode());
            // Stops growing past a billion, so a very long exponent cannot overflow the counter;
            // its size no longer matters by then.
            if (exponent < 1000000000LL)
                exponent = exponent * 10 + (c - '0');
            ascii.push_back(c);
            ++i;
        }
        if (expNegative)
            exponent = -exponent;
    }
    // Anything left over, such as a second separator or a unit, makes the text no number.
    if (i != end)
        return false;

    double parsed = 0.0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed,
                                   std::chars_format::general);
    if (r.ptr != ascii.data() + ascii.size())
        return false;
    // std::from_chars reports too large and too small with the same code, so the decimal position
    // of the first significant digit decides. "1E400" gives 400 + 1 - 1 = 400 and is refused;
    // "0.001E-400" gives -400 - 2 - 1 = -403 and reads as 0.
    if (r.ec == std::errc::result_out_of_range) {
        const long long magnitude = intSignificant > 0
            ? exponent + intSignificant - 1
            : exponent - fracLeadingZeros - 1;
        // Too large is not a value; too small is as near to zero as it gets.
        if (magnitude >= 0)
            return false;
        parsed = 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

double StrToFloat(const QString& text)
{
    double value = 0.0;
    // The message quotes the text as it was passed in, spaces included.
    if (!TryStrToFloat(text, value))
        throw EConvertError(ConvertError(text));
    return value;
}

QString FormatFixed(double v, int decimals)
{
    if (!std::isfinite(v))
        return NonFiniteText(v);
    if (decimals < 0)
        decimals = 0;
    // Every double has at most 1074 decimals, so this expansion is exact and
    // a tie rounds away from zero (0.125 -> 0.13), not to even.
    const int exactDecimals = std::max(decimals + 1, 1075);
    // Leaves room for the 309 digits the largest double has before the point, and for the point
    // itself.
    std::string exact(size_t(330 + exactDecimals), '\0');
    const auto r = std::to_chars(exact.data(), exact.data() + exact.size(), std::fabs(v),
                                 std::chars_format::fixed, exactDecimals);
    exact.resize(size_t(r.ptr - exact.data()));

    const size_t point = exact.find('.');
    // The expansion is exact, so the first dropped digit alone tells whether the rest is a half or
    // more.
    const bool roundUp = exact[point + 1 + size_t(decimals)] >= '5';
    // Without decimals the point is dropped too: 2.5 leaves "2", which the rounding makes "3".
    std::string digits = exact.substr(0, decimals > 0 ? point + 1 + size_t(decimals) : point);
    if (roundUp) {
        // Adds one to the last kept digit and carries leftwards over the point. 9.996 with two
        // decimals is cut to "9.99", turns to "0.00" and gets a 1 in front: "10.00".
        auto it = digits.rbegin();
        for (; it != digits.rend(); ++it) {
            if (*it == '.')
                continue;
            if (*it != '9') {
                ++*it;
                break;
            }
            *it = '0';
        }
        if (it == digits.rend())
            digits.insert(digits.begin(), '1');
    }

    QString text = QString::fromLatin1(digits.data(), qsizetype(digits.size()));
    text.replace(QLatin1Char('.'), DecimalSeparator());
    // A value that rounds to zero is shown without a sign.
    const bool allZero = std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c == '0' || c == '.'; });
    // -0.004 with two decimals is therefore "0.00".
    if (std::signbit(v) && !allZero)
        text.prepend(QLatin1Char('-'));
    return text;
}

// Leading spaces are skipped but trailing ones are refused, unlike in TryStrToFloat. The value is
// left alone on failure.
bool TryStrToInt32(const QString& text, int32_t& value)
{
    qsizetype i = 0;
    const qsizetype end = text.size();
    while (i < end && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < end && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == end)
        return false;
    // The negative range reaches one further, so "-2147483648" passes and "2147483648" does not.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    for (; i < end; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        magnitude = magnitude * 10 + (c.unicode() - '0');
        // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit)
            return false;
    }
    value = int32_t(negative ? -magnitude : magnitude);
    return true;
}

int32_t StrToIntDef(const QString& text, int32_t def)
{
    int32_t value = 0;
    // The default also stands in for a number outside the 32-bit range.
    return TryStrToInt32(text, value) ? value : def;
}

QString IntToStr(int64_t v)
{
    return QString::number(qlonglong(v));
}
