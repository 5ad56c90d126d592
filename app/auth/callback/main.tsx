import { mountDocument } from "../../mount";
import Page from "./page";

mountDocument("/auth/callback", Page);
