#pragma once

#include <exception>

namespace ZK {

// Thrown by value when a text cannot become a Url (it lacks "://") or a local
// path cannot become a file URL. It carries no message of its own.
class UrlException : public std::exception {};

} // namespace ZK
