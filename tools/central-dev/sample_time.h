#pragma once

#include <QByteArray>
#include <QtGlobal>

// Dates of the sample fleet, written without QDateTime's format strings, which are too slow for
// tens of thousands of devices.

struct Civil {
    int year;
    int month;
    int day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01.
Civil civilFromDays(qint64 days);
// a / b rounded down, also for a negative a.
qint64 floorDiv(qint64 a, qint64 b);
// `value` with leading zeros to `width` digits.
void appendDigits(QByteArray &out, qint64 value, int width);
// "YYYY-MM-DD".
QByteArray dateText(const Civil &date);
