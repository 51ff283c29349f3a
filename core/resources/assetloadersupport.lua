-- The Lua side of the preload list format. A list is an array of masks (a leading "-" excludes, a final "*" is
-- ignored, every mask takes whole sub-trees), nested lists, and functions such as those AsAtlas returns.
-- Add, AddTree, Exclude and ExcludeTree act at once, so scripts call them as statements.

function DoAddFiles(folder, remove, recursive)
  file = ""
  while true do
    file = GetNextFile(folder, file, recursive)
    if file == "" then
      break
    end
    _AddFiles(file, remove, false)
  end
end

function CleanFiles(mask)
  if string.sub(mask, -1) == "*" then
    return string.sub(mask, 1, -2)
  end
  return mask
end

function Add(mask)
  DoAddFiles(CleanFiles(mask), false, false)
end

function AddTree(mask)
  DoAddFiles(CleanFiles(mask), false, true)
end

function Exclude(mask)
  DoAddFiles(CleanFiles(mask), true, false)
end

function ExcludeTree(mask)
  DoAddFiles(CleanFiles(mask), true, true)
end

function AsAtlas(list)
  local name = list.name or ""
  return function()
    _StartAtlas(name)
    Load(list)
    _EndAtlas()
  end
end

function HandleMask(mask)
  exclude = false
  if string.sub(mask, 1, 1) == "-" then
    mask = string.sub(mask, 2)
    exclude = true
  end
  if string.sub(mask, -1) == "*" then
    mask = string.sub(mask, 1, -2)
  end
  DoAddFiles(mask, exclude, true)
end

function Load(list)
  for _, item in ipairs(list) do
    if type(item) == "table" then
      Load(item)
    elseif type(item) == "function" then
      item()
    else
      HandleMask(item)
    end
  end
end
