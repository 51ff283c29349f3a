-- The demo's main loop: the picture on the root screen stays up while the script waits for messages.
return function()
  while true do
    WaitForMessage()
  end
end
