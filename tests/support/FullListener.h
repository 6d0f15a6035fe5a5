#pragma once

#include <cstdint>
#include <vector>

#include "util/FileDescriptor.h"

namespace TestSupport
{
/// A listener on 127.0.0.1 whose accept queue is full, so that a further connect is never
/// answered: what a client sees of a server that does not take its connection.
class FullListener
{
public:
    FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    /// The port, or 0 when the listener could not be set up.
    uint16_t Port() const { return m_port; }

private:
    FileDescriptor m_listener;
    uint16_t m_port = 0;
    std::vector<FileDescriptor> m_fillers;
};
} // namespace TestSupport
