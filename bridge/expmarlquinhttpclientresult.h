#pragma once

#include "core/client/marlquinhttpclient.h"

#include <cstdint>
#include <string>
#include <utility>

// The outcome of one peer request made through ExpMarlquinHttpClient.
class ExpMarlquinHttpClientResult {
public:
    ExpMarlquinHttpClientResult() = default;
    explicit ExpMarlquinHttpClientResult(HttpResult result) : m_p(std::move(result)) {}

    const HttpResult& p() const { return m_p; }

    // The HTTP status; -1 when the transfer itself failed.
    int32_t status() const { return m_p.status; }
    // The whole body, or after a failed transfer the client's error text.
    const std::string& data() const { return m_p.data; }
    // The body as text, up to its first zero byte.
    std::string str() const;
    // The value of the header of exactly this name; "" when absent.
    std::string headerForKey(const std::string& name) const;

private:
    HttpResult m_p;
};
