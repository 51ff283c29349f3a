// JSON text: nesting and commas, the escapes strings need, and numbers JSON cannot hold.
#include "core/runtime/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

using QB50::TJsonWriter;

TEST(JsonWriter, NestsEscapesAndRefusesNonNumbers) {
  TJsonWriter json;
  // The caller writes no commas or colons. Values after a closed container and the empty
  // containers are where misplaced ones would show.
  json.BeginObject()
      .Key("a")
      .Int(-3)
      .Key("list")
      .BeginArray()
      .String("q\"b\\s\n\x01 \xC3\xA9")
      .Bool(true)
      .Null()
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .EndArray()
      .Key("x")
      .Number(0.5)
      .Key("nan")
      .Number(std::numeric_limits<double>::quiet_NaN())
      .EndObject();
  EXPECT_EQ(json.Text(),
            "{\"a\":-3,\"list\":[\"q\\\"b\\\\s\\u000a\\u0001 \xC3\xA9\",true,null,{},[]],\"x\":0.5,\"nan\":null}");
}
