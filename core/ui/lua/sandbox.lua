-- Set-up of every script state, run once the libraries are open.
-- dofile is built on loadfile (the engine's file layer) here, in Lua rather than in C, so that a file's top
-- level may yield: a dialog file that waits for the player's answer suspends the script coroutine through it,
-- and a coroutine cannot be suspended across a C function that called back into Lua.
function dofile(name)
  local chunk, message = loadfile(name)
  if not chunk then
    error(message, 2)
  end
  return chunk()
end
