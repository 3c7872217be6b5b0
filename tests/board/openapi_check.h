// SPDX-License-Identifier: GPL-3.0-or-later
// Every answer of the board's end-to-end tests held against the API's own
// description, docs/zuzu-board.openapi.json: its status must be one the
// operation documents, and its body must fit the schema given for it (the
// parts of JSON Schema the description uses).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

class OpenApi {
  public:
    static const OpenApi& get() {
        static const OpenApi api(std::string(ZUZU_SOURCE_DIR) + "/docs/zuzu-board.openapi.json");
        return api;
    }

    // Empty when the answer fits; else what does not.
    std::string check(const std::string& method, const std::string& target, int status,
                      const std::string& type, const std::string& body, bool retryAfter) const {
        const std::string path = target.substr(0, target.find('?'));
        const nlohmann::json* op = operation(method, path);
        if (!op) {
            // Nothing else is the API's; what it answers there is an error.
            if (path.rfind("/api/", 0) != 0) return {};
            return status >= 400 ? fits(schemas()["Error"], parse(body), "body")
                                 : method + " " + path + " is not in the API";
        }
        const std::string code = std::to_string(status);
        if (!op->at("responses").contains(code))
            return method + " " + path + " does not answer " + code;
        const nlohmann::json& response = resolve(op->at("responses")[code]);
        if (response.contains("headers") && response["headers"].contains("Retry-After") &&
            !retryAfter)
            return code + " without Retry-After";
        if (!response.contains("content")) return {};
        const std::string bare = type.substr(0, type.find(';'));
        if (!response["content"].contains(bare)) return code + " is not documented as " + type;
        if (bare != "application/json") return {};
        return fits(response["content"][bare]["schema"], parse(body), "body");
    }

  private:
    explicit OpenApi(const std::string& file) {
        std::ifstream in(file);
        doc_ = nlohmann::json::parse(in);
    }

    static nlohmann::json parse(const std::string& body) {
        return nlohmann::json::parse(body, nullptr, false);
    }

    const nlohmann::json& schemas() const { return doc_["components"]["schemas"]; }

    const nlohmann::json& resolve(const nlohmann::json& j) const {
        if (!j.is_object() || !j.contains("$ref")) return j;
        const std::string ref = j["$ref"];
        return resolve(doc_.at(nlohmann::json::json_pointer(ref.substr(1))));
    }

    // The operation whose path template matches `path`, segment by segment.
    const nlohmann::json* operation(const std::string& method, const std::string& path) const {
        std::string m = method;
        for (char& c : m) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [pattern, item] : doc_["paths"].items()) {
            if (!matches(pattern, path) || !item.contains(m)) continue;
            return &item[m];
        }
        return nullptr;
    }

    static bool matches(const std::string& pattern, const std::string& path) {
        size_t a = 0, b = 0;
        while (a < pattern.size() && b < path.size()) {
            if (pattern[a] == '{') {
                a = pattern.find('}', a) + 1;
                const size_t end = path.find('/', b);
                b = end == std::string::npos ? path.size() : end;
                continue;
            }
            if (pattern[a++] != path[b++]) return false;
        }
        return a == pattern.size() && b == path.size();
    }

    static bool hasType(const nlohmann::json& v, const std::string& t) {
        if (t == "object") return v.is_object();
        if (t == "array") return v.is_array();
        if (t == "string") return v.is_string();
        if (t == "integer") return v.is_number_integer();
        if (t == "number") return v.is_number();
        if (t == "boolean") return v.is_boolean();
        if (t == "null") return v.is_null();
        return false;
    }

    std::string fits(const nlohmann::json& schemaOrRef, const nlohmann::json& v,
                     const std::string& where) const {
        const nlohmann::json& s = resolve(schemaOrRef);
        if (s.contains("oneOf")) {
            int fitting = 0;
            for (const auto& alt : s["oneOf"]) fitting += fits(alt, v, where).empty();
            return fitting == 1 ? "" : where + " fits " + std::to_string(fitting) + " of oneOf";
        }
        if (s.contains("type") && !hasType(v, s["type"]))
            return where + " is not " + s["type"].get<std::string>() + ": " + v.dump();
        if (s.contains("enum") &&
            std::find(s["enum"].begin(), s["enum"].end(), v) == s["enum"].end())
            return where + " is none of its values";
        if (v.is_number()) {
            if (s.contains("minimum") && v < s["minimum"]) return where + " is below its minimum";
            if (s.contains("maximum") && v > s["maximum"]) return where + " is above its maximum";
        }
        if (v.is_string()) {
            // Lengths in characters: count the bytes that start one.
            size_t chars = 0;
            for (unsigned char c : v.get<std::string>()) chars += (c & 0xC0) != 0x80;
            if (s.contains("minLength") && chars < s["minLength"]) return where + " is too short";
            if (s.contains("maxLength") && chars > s["maxLength"]) return where + " is too long";
        }
        if (v.is_array()) {
            if (s.contains("minItems") && v.size() < s["minItems"]) return where + ": too few";
            if (s.contains("maxItems") && v.size() > s["maxItems"]) return where + ": too many";
            if (s.contains("items"))
                for (size_t i = 0; i < v.size(); ++i)
                    if (std::string e =
                            fits(s["items"], v[i], where + "[" + std::to_string(i) + "]");
                        !e.empty())
                        return e;
        }
        if (v.is_object()) {
            if (s.contains("required"))
                for (const auto& r : s["required"])
                    if (!v.contains(r)) return where + " lacks " + r.get<std::string>();
            for (const auto& [k, value] : v.items()) {
                if (s.contains("properties") && s["properties"].contains(k)) {
                    if (std::string e = fits(s["properties"][k], value, where + "." + k);
                        !e.empty())
                        return e;
                } else if (s.value("additionalProperties", true) == false) {
                    return where + " has " + k + ", which is not in the API";
                }
            }
        }
        return {};
    }

    nlohmann::json doc_;
};

// A client of the board whose every answer is checked against the API.
class ApiClient {
  public:
    explicit ApiClient(int port) : client_("127.0.0.1", port) { client_.set_read_timeout(60); }

    httplib::Result Get(const std::string& target) {
        return checked("GET", target, client_.Get(target.c_str()));
    }
    httplib::Result Post(const std::string& target, const std::string& body,
                         const std::string& type) {
        return checked("POST", target, client_.Post(target.c_str(), body, type.c_str()));
    }
    httplib::Result Put(const std::string& target, const std::string& body,
                        const std::string& type) {
        return checked("PUT", target, client_.Put(target.c_str(), body, type.c_str()));
    }
    httplib::Result Delete(const std::string& target) {
        return checked("DELETE", target, client_.Delete(target.c_str()));
    }
    void set_read_timeout(int seconds) { client_.set_read_timeout(seconds); }

  private:
    httplib::Result checked(const std::string& method, const std::string& target,
                            httplib::Result r) {
        if (r) {
            const std::string e =
                OpenApi::get().check(method, target, r->status, r->get_header_value("Content-Type"),
                                     r->body, r->has_header("Retry-After"));
            if (!e.empty()) ADD_FAILURE() << method << " " << target << ": " << e;
        }
        return r;
    }
    httplib::Client client_;
};
