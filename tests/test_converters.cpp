// The converter list: what every description promises the rest of the
// program, checked once over all of them.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "sim/converter.h"
#include "sim/simulate.h"

namespace {

TEST(Converters, InRadioOrderWithFixedKeys) {
  const auto& all = sim::converters();
  ASSERT_GE(all.size(), 7u);
  const char* keys[] = {"half-wave",  "full-wave",          "sine-pwm-inverter",   "ac-regulator",
                        "dc-chopper", "three-phase-bridge", "three-phase-inverter"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(all[i]->code, i + 1);
    EXPECT_STREQ(all[i]->key, keys[i]);
    EXPECT_EQ(sim::converter(keys[i]), all[i]);
    EXPECT_EQ(sim::converter(i + 1), all[i]);
  }
  EXPECT_EQ(sim::converter(0), nullptr);
  EXPECT_EQ(sim::converter("three-phase"), nullptr);
}

TEST(Converters, EveryDescriptionIsWhole) {
  std::set<std::string> keys;
  std::set<int> codes;
  for (const sim::ConverterSpec* c : sim::converters()) {
    SCOPED_TRACE(c->key);
    EXPECT_TRUE(keys.insert(c->key).second);
    EXPECT_TRUE(codes.insert(c->code).second);
    std::set<std::string> read;
    for (const sim::EntryUse& e : c->entries) {
      EXPECT_NE(sim::form_entry(e.name), nullptr) << e.name;
      EXPECT_TRUE(read.insert(e.name).second) << e.name << " read twice";
      if (e.slider.step > 0) {
        EXPECT_LT(e.slider.lo, e.slider.hi) << e.name;
        EXPECT_STRNE(e.slider_caption, "") << e.name;
      }
    }
    EXPECT_TRUE(read.count("simtime"));
    EXPECT_TRUE(sim::form_entry(c->period_entry) && c->reads(c->period_entry));
    EXPECT_EQ(c->reads("eload"), c->reads_e);
    EXPECT_EQ(c->reads("rload"), c->drives_load);
    if (*c->control.entry) {
      EXPECT_TRUE(c->reads(c->control.entry));
    }
    // Every line of its figure is a slot its model fills: its own, and with
    // a reactive load the current in the next one. Each line has a key of
    // its own, the same in both figures.
    for (bool load : {false, true}) {
      const sim::FigureLayout f = c->figure(load);
      EXPECT_FALSE(f.panels.empty());
      std::set<std::string> line_keys;
      for (const sim::DerivedLine& d : c->derived) {
        EXPECT_TRUE(line_keys.insert(d.key).second) << d.key;
      }
      for (const sim::PanelSpec& p : f.panels) {
        for (const sim::LineSpec& line : p.lines) {
          EXPECT_GE(line.slot, 1);
          EXPECT_LE(line.slot, c->stored_slots + (load && c->drives_load ? c->load_slots : 0))
              << line.name;
          EXPECT_TRUE(line_keys.insert(line.key).second) << line.key;
          EXPECT_FALSE(line.key.empty()) << line.name;
          if (load) {
            const std::optional<sim::LineSpec> bare = c->line(line.key, false);
            EXPECT_TRUE(!bare || *bare == line) << line.key;
          }
        }
      }
    }
    // Its output and supply are lines it has.
    EXPECT_TRUE(c->derived_line(c->output) || c->line(c->output, false)) << c->output;
    if (*c->supply_current) {
      EXPECT_TRUE(c->line(c->supply_current, true)) << c->supply_current;
    }
    if (*c->supply_voltage) {
      EXPECT_TRUE(c->line(c->supply_voltage, true)) << c->supply_voltage;
    }
    EXPECT_EQ(bool(c->steady), c->drives_load);
  }
}

// A default SIMULATE of each fills exactly the slots its description says,
// each of the grid's length, and repeats at the frequency it names. A DC-DC
// converter stores its energy in L, so it is given one (it refuses L = 0).
TEST(Converters, ModelsFillWhatTheySay) {
  for (const sim::ConverterSpec* c : sim::converters()) {
    SCOPED_TRACE(c->key);
    sim::SimState st;
    sim::FormTexts defaults;
    if (c->dc_dc) defaults.lload = "1";
    ASSERT_EQ(sim::simulate(st, c->code, defaults).kind, sim::Outcome::completed);
    EXPECT_EQ(st.slotCount(), c->stored_slots);
    for (int k = 1; k <= c->stored_slots; ++k) {
      ASSERT_TRUE(st.amplitude(k));
      EXPECT_EQ(st.amplitude(k)->size(), st.time->size());
    }
    EXPECT_EQ(st.step, c->step);
    EXPECT_GT(st.f1, 0);
    // With an inductive load, its currents in the slots after.
    if (!c->drives_load) continue;
    sim::FormTexts loaded;
    loaded.lload = "50";
    ASSERT_EQ(sim::simulate(st, c->code, loaded).kind, sim::Outcome::completed);
    EXPECT_EQ(st.slotCount(), c->stored_slots + c->load_slots);
    EXPECT_TRUE(sim::consistent(st));
    EXPECT_TRUE(st.load);
  }
}

}  // namespace
