#pragma once

#include <QObject>

// Counts the work in flight (Central exchanges, database statements, hashing, screen loads) so
// that the headless screenshot mode can tell when the first screen has settled.
class Activity {
public:
    static void begin();
    static void end();
    static int pending();

    // Marks one piece of work for the lifetime of the scope.
    class Scope {
    public:
        Scope() { begin(); }
        ~Scope() { end(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };
};
