"""The benchmark's targets, in one place: what is compared with what, and
the ratio it must stay within. timing.py checks them and prints them."""

# (label, commands (the worst of them counts), base: "same work" for each
# command's own same-work reference, "floor" for its floor, limit)
TARGETS = [
    ("no session", ["no session"], "same work", 1.03),
    ("executing_step", ["executing_step"], "same work", 1.03),
    ("get_information", ["get_information"], "same work", 1.03),
    ("error replies", ["no session", "no act", "unknown act"], "floor", 1.05),
    ("orvaneservice start", ["orvaneservice start (running)"], "floor", 1.00),
    ("free platform", ["get_information (free platform)"], "floor", 1.02),
]

# Under qemu-user, for each ARM architecture (its commands' names are led by
# "ARCH: "): each action against its own same-work reference.
EMULATED_TARGETS = [
    ("no session", ["no session"], "same work", 1.03),
    ("executing_step", ["executing_step"], "same work", 1.03),
    ("get_information", ["get_information"], "same work", 1.03),
]
