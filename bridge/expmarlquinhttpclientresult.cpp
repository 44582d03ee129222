/*
 * Reads the wrapped HttpResult: str cuts the body at its first zero byte via strlen, and
 * headerForKey does an exact-name map lookup.
 */
#include "bridge/expmarlquinhttpclientresult.h"

#include <cstring>

std::string ExpMarlquinHttpClientResult::str() const {
    return std::string(m_p.data.c_str(), std::strlen(m_p.data.c_str()));
}

std::string ExpMarlquinHttpClientResult::headerForKey(const std::string& name) const {
    const auto it = m_p.headers.find(name);
    return it == m_p.headers.end() ? std::string() : it->second;
}
