import { mountDocument } from "../lib/mount";
import Page from "./page";

mountDocument("/home", Page);
