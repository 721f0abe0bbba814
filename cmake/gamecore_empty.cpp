// The gamecore shared library is made of the subsystem archives linked whole.
