// The daemon's table read back from a listing, and the log line's account of
// what someone else changed in it.
#include <gtest/gtest.h>

#include <functional>

#include "server/kernel/NftTable.h"

namespace {
using corvaned::DecodeTable;
using corvaned::DescribeChange;
using corvaned::KernelTable;
using nlohmann::json;

json Chain(const char* name, const char* hook = nullptr, const char* policy = "accept") {
  json c = {{"family", "ip"}, {"table", "corvane"}, {"name", name}, {"handle", 1}};
  if (hook) {
    c["type"] = "filter";
    c["hook"] = hook;
    c["prio"] = 0;
    c["policy"] = policy;
  }
  return {{"chain", c}};
}

json Rule(const char* chain, json expr, uint64_t handle) {
  return {{"rule",
           {{"family", "ip"}, {"table", "corvane"}, {"chain", chain}, {"handle", handle},
            {"expr", std::move(expr)}}}};
}

json Drop(int port) {
  return json::array({{{"match", {{"op", "=="}, {"left", {{"payload", {{"protocol", "tcp"}, {"field", "dport"}}}}}, {"right", port}}}},
                      {{"counter", {{"packets", 5}, {"bytes", 300}}}},
                      {{"drop", nullptr}}});
}

// The daemon's base chains, and one rule in the forward chain.
json Listing(const std::function<void(json&)>& change = {}) {
  json items = json::array({{{"metainfo", {{"version", "1.0.6"}}}},
                            {{"table", {{"family", "ip"}, {"name", "corvane"}, {"handle", 2}}}},
                            Chain("forward", "forward"), Chain("input", "input"),
                            Chain("output", "output"), Rule("forward", Drop(8083), 7)});
  if (change) change(items);
  return {{"nftables", items}};
}

KernelTable Decoded(const json& listing) {
  KernelTable t;
  std::string error;
  EXPECT_TRUE(DecodeTable(listing, t, error)) << error;
  return t;
}

TEST(NftTable, TheShapeLeavesCountersOutAndTheChangeIsNamed) {
  const KernelTable base = Decoded(Listing());
  const struct {
    const char* name;
    std::function<void(json&)> change;
    const char* described;  // nullptr: the same shape
  } cases[] = {
      {"counters moved", [](json& i) { i[5]["rule"]["expr"][1]["counter"]["packets"] = 99; }, nullptr},
      {"a foreign chain", [](json& i) { i.push_back(Chain("sneak", "forward", "drop")); },
       "chain sneak added"},
      {"a policy", [](json& i) { i[2]["chain"]["policy"] = "drop"; },
       "chain forward changed (hook, priority or policy)"},
      {"a priority", [](json& i) { i[3]["chain"]["prio"] = -5; },
       "chain input changed (hook, priority or policy)"},
      {"an expression", [](json& i) { i[5]["rule"]["expr"] = Drop(8081); },
       "rules of forward changed (1 rules, 1 before)"},
      {"a rule more", [](json& i) { i.push_back(Rule("output", Drop(1), 9)); },
       "rules of output changed (1 rules, 0 before)"},
      {"the rule made anew", [](json& i) { i[5]["rule"]["handle"] = 8; },
       "the table or its rules made anew"},
      {"two at once",
       [](json& i) {
         i.push_back(Chain("sneak"));
         i.erase(5);
       },
       "chain sneak added; rules of forward changed (0 rules, 1 before)"},
  };
  for (const auto& c : cases) {
    const KernelTable changed = Decoded(Listing(c.change));
    if (!c.described) {
      EXPECT_EQ(changed.shape, base.shape) << c.name;
      continue;
    }
    EXPECT_NE(changed.shape, base.shape) << c.name;
    EXPECT_EQ(DescribeChange(base.shape, changed.shape), c.described) << c.name;
  }
}
}  // namespace
