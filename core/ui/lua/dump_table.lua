-- Debug dumps of tables, written through DebugOut.
function _Internal_DumpEntry(key, value, indent)
  local text = string.rep(" ", indent) .. tostring(key) .. " -> "
  if type(value) == "table" then
    return text .. "{\n" .. _Internal_DumpTable(value, indent + 2) .. string.rep(" ", indent) .. "}\n"
  end
  return text .. tostring(value) .. "\n"
end

function _Internal_DumpTable(t, indent)
  if indent > 10 then
    return string.rep(" ", indent) .. "...\n"
  end
  local text = ""
  table.foreach(t, function(key, value)
    text = text .. _Internal_DumpEntry(key, value, indent)
  end)
  return text
end

function DumpTable(t)
  DebugOut("Dump Table: \n" .. _Internal_DumpTable(t, 2))
  _accumulated_table_data = ""
end
Dumptable = DumpTable
