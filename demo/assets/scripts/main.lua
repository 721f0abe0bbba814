-- The demo game's main script.
function Start()
end

function Update(now, dt)
end
