# One module per platform; each defines register(router).
