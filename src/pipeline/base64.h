// pipeline/base64.h: RFC 4648 Base64 (standard alphabet, "=" padding, no line breaks).
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vantorel::pipeline {

// Appends the Base64 form of `bytes` to `out` (which may already hold a data: URL prefix).
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace vantorel::pipeline
