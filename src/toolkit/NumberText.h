#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

// Number <-> text conversions shared by every layer. All of them use the
// user's decimal separator and nothing else from the locale.

// The user's decimal separator; taken once from the system locale.
QChar DecimalSeparator();
void SetDecimalSeparator(QChar separator);

// Sets the separator for a scope and puts the previous one back (tests).
class DecimalSeparatorScope {
public:
    explicit DecimalSeparatorScope(QChar separator);
    ~DecimalSeparatorScope();
    DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
    DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

private:
    QChar m_previous;
};

// 15 significant digits, general notation ("12.5", "1E15", "1.5E-7"); an
// exact half rounds away from zero, as in FormatFixed. Infinities and NaN
// give "INF", "-INF" and "NAN".
QString FloatToStr(double v);

// What FloatToStr's text of v reads back as through TryStrToFloat, without
// making the text: false where that text is no value (INF, NAN, a rounding
// past the largest double). Readers that hold numbers hand them on this way.
bool NumberAsShown(double v, double& shown);

// Throws EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double& value);

// Fixed notation with exactly `decimals` decimals ("500.00"); an exact half
// rounds away from zero.
QString FormatFixed(double v, int decimals);

bool TryStrToInt32(const QString& text, int32_t& value);
int32_t StrToIntDef(const QString& text, int32_t def);
QString IntToStr(int64_t v);
