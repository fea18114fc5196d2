#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <cstddef>

// splitmix64: a fixed generator, so a seed gives the same fleet with every compiler and library
// (the distributions of <random> are not portable).
class Random {
public:
    explicit Random(quint64 state)
        : _state(state) {}
    quint64 next() {
        quint64 z = (_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 .. bound-1
    qint64 below(qint64 bound) { return bound <= 1 ? 0 : qint64(next() % quint64(bound)); }
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    bool percent(int chance) { return below(100) < chance; }
    template <typename T, std::size_t N> const T &pick(const std::array<T, N> &items) {
        return items[std::size_t(below(qint64(N)))];
    }
    QByteArray chars(int length, QByteArrayView alphabet) {
        QByteArray out(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            out[i] = alphabet[below(alphabet.size())];
        return out;
    }

private:
    quint64 _state;
};

constexpr qint64 msPerDay = 86400'000;
