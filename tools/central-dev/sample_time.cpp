/*
 * Turns milliseconds since 1970 into date and time text with integer arithmetic alone. rfc3339()
 * splits the time into a day and the milliseconds within it, civilFromDays() turns the day into a
 * date, and appendDigits() writes the padded numbers.
 */
#include "sample_time.h"

#include "sample_fleet.h"
#include "sample_random.h"

// The proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's civil_from_days):
// formatting tens of thousands of times through QDateTime's format strings is too slow.
Civil civilFromDays(qint64 days) {
    days += 719468;
    // Dividing rounds towards zero, so a negative day is first moved down to land in the right era
    // of 400 years.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March here, which puts the leap day at the end of the year; January and
    // February are moved to the next year below.
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yearOfEra + era * 400 + (month <= 2)), month, day};
}

qint64 floorDiv(qint64 a, qint64 b) {
    // -1 / 86400000 is 0 with a remainder, and the signs differ, so the result is -1.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

void appendDigits(QByteArray &out, qint64 value, int width) {
    char digitsOut[20] = {};
    // Keeps the width within the buffer. Digits beyond the width are lost from the left: 12345 in
    // width 4 gives "2345".
    width = qBound(0, width, 20);
    for (int i = width - 1; i >= 0; --i) {
        digitsOut[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digitsOut, width);
}

QByteArray dateText(const Civil &date) {
    QByteArray out;
    out.reserve(10);
    appendDigits(out, date.year, 4);
    out.append('-');
    appendDigits(out, date.month, 2);
    out.append('-');
    appendDigits(out, date.day, 2);
    return out;
}

QByteArray rfc3339(qint64 msecsSinceEpoch, int fractionDigits) {
    const qint64 days = floorDiv(msecsSinceEpoch, msPerDay);
    // Always 0 to 86399999, also before 1970: -1 gives day -1 and 86399999, thus
    // 1969-12-31T23:59:59.999Z.
    const qint64 ms = msecsSinceEpoch - days * msPerDay;
    QByteArray out = dateText(civilFromDays(days));
    out.append('T');
    appendDigits(out, ms / 3600'000, 2);
    out.append(':');
    appendDigits(out, ms / 60'000 % 60, 2);
    out.append(':');
    appendDigits(out, ms / 1000 % 60, 2);
    if (fractionDigits >= 3) {
        out.append('.');
        appendDigits(out, ms % 1000, 3);
        // AMAPI writes nanoseconds; the sample pads the milliseconds with digits of its own.
        if (fractionDigits >= 9)
            appendDigits(out, (msecsSinceEpoch * 7919) % 1000000, 6);
    }
    out.append('Z');
    return out;
}

QByteArray rfc3339(const QDateTime &time, int fractionDigits) {
    return rfc3339(time.toMSecsSinceEpoch(), fractionDigits);
}
