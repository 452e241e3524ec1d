rdqxvk-cpid7775=rdqxvk-cpid300
