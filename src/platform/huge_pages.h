#pragma once

#include <cstddef>

// Asks the system to back the whole 2 MB pages inside [data, data + size) with huge pages, for
// memory of 4 MB or more that is about to be filled. Filling hundreds of megabytes in 4 KB pages
// takes tens of thousands of page faults, which on a virtual machine cost more than the filling
// itself. Only advice (Linux): nothing changes where it is not honoured.
void adviseHugePages(void *data, std::size_t size);
