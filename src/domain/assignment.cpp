/*
 * Provides one shared, default-constructed Assignment, made on first use and returned by
 * reference.
 */
#include "device.h"

const Assignment &Assignment::empty() {
    static const Assignment none;
    return none;
}
