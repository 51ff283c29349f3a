-- A call to make later. The arguments go to the global "args", which the closure reads when it runs: the
-- scripts rely on a closure seeing the arguments of the latest GetClosure call.
function GetClosure(f, ...)
  args = {...}
  return function()
    return f(toparams(args))
  end
end
